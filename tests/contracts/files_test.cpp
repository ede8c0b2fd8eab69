#include "contracts/files.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/scratch_directory.hpp"

namespace veldrane::contracts {
namespace {

using namespace std::string_literals;

// The error number and path of the file-system error that `action` raises.
template <class Action>
std::pair<int, std::filesystem::path> file_error(Action action) {
    try {
        action();
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(&error.code().category(), &std::generic_category());
        return {error.code().value(), error.path1()};
    }
    return {0, {}};
}

TEST(Files, WritesAndReadsBytesExactly) {
    test_support::ScratchDirectory scratch;
    const auto path = scratch / "data.bin";
    const std::string bytes = "\0\xFF\n\r"s + std::string(300000, 'x');
    write_file(path, bytes);
    EXPECT_EQ(read_file(path), bytes);
    write_file(path, "short");  // truncates
    EXPECT_EQ(read_file(path), "short");
    write_file(path, "");
    EXPECT_EQ(read_file(path), "");
}

TEST(Files, FailuresNameTheErrorAndThePath) {
    test_support::ScratchDirectory scratch;
    EXPECT_EQ(file_error([&] { read_file(scratch / "missing"); }), std::make_pair(ENOENT, scratch / "missing"));
    EXPECT_EQ(file_error([&] { read_file(scratch.path()); }), std::make_pair(EISDIR, scratch.path()));
    EXPECT_EQ(file_error([&] { write_file(scratch / "no" / "file", "x"); }), std::make_pair(ENOENT, scratch / "no" / "file"));
    EXPECT_EQ(file_error([&] { throw_file_error(EACCES, "some/where"); }), std::make_pair(EACCES, std::filesystem::path("some/where")));
}

TEST(Files, InstallRootHoldsTheRunningExecutable) {
    const auto root = install_root();
    EXPECT_TRUE(root.is_absolute());
    EXPECT_TRUE(std::filesystem::is_regular_file(root / std::filesystem::canonical("/proc/self/exe").filename()));
}

}  // namespace
}  // namespace veldrane::contracts
