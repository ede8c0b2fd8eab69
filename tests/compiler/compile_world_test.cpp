/*
 * Checks how compile_world treats its output path when the layout file is missing: a taken name is
 * refused first, and a free name is left uncreated. The fixture makes relative paths resolve
 * inside a scratch directory, and refusal() turns a CompilerError into text to compare.
 */
#include "compiler/compile_world.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "contracts/error.hpp"
#include "support/scratch_directory.hpp"

namespace veldrane::compiler {
namespace {

namespace fs = std::filesystem;

// Runs the test inside a fresh scratch directory, restoring the current directory after.
class CompileWorldEntry : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(scratch_);
    }
    void TearDown() override { fs::current_path(previous_); }
    std::string refusal(const fs::path& layout, const fs::path& output) {
        try {
            compile_world(layout, output);
        } catch (const contracts::CompilerError& error) {
            return error.what();
        }
        return "(compiled)";
    }
    test_support::ScratchDirectory directory_;
    // Declared after directory_, which it reads while being built. Links are resolved here so that
    // the expected paths match absolute ones made from the current directory.
    const fs::path scratch_ = fs::canonical(directory_.path());

private:
    fs::path previous_;
};

TEST_F(CompileWorldEntry, RefusesAnExistingOutputByItsAbsolutePathBeforeReadingTheLayout) {
    fs::create_directory("dir");
    std::ofstream("file") << "x";
    // A link without a target still occupies its name, although fs::exists, which follows links,
    // would report false.
    fs::create_symlink("nowhere", "dangling");
    fs::create_directory_symlink("dir", "linked");
    // Shown paths are absolute and lexically tidied: "./sub/../linked" works without a "sub"
    // directory, and the link keeps its own name instead of becoming "dir".
    const std::vector<std::pair<fs::path, fs::path>> cases = {
        {"dir", scratch_ / "dir"},
        {"dir/", scratch_ / "dir"},
        {"file", scratch_ / "file"},
        {"dangling", scratch_ / "dangling"},
        {"./sub/../linked", scratch_ / "linked"},
        {scratch_ / "dir", scratch_ / "dir"},
    };
    for (const auto& [output, shown] : cases) {
        EXPECT_EQ(refusal("no-such-layout.json", output), "Output already exists: " + shown.string()) << output;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status("no-such-layout.json")));
}

TEST_F(CompileWorldEntry, LeavesAFreeOutputNameUntouched) {
    EXPECT_ANY_THROW(compile_world("no-such-layout.json", "new/world"));
    EXPECT_FALSE(fs::exists("new"));
}

}  // namespace
}  // namespace veldrane::compiler
