#include "contracts/new_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "contracts/files.hpp"
#include "support/scratch_directory.hpp"

namespace veldrane::contracts {
namespace {

namespace fs = std::filesystem;
using test_support::entry_names;

TEST(NewFile, PublishesOnlyOntoANewName) {
    test_support::ScratchDirectory scratch;
    const fs::path target = scratch / "world.png";
    publish_new_file(target, "picture");
    EXPECT_EQ(read_file(target), "picture");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0666 & ~mask));  // not mkstemp's private mode

    // An existing name is never replaced, and the temporary file goes.
    EXPECT_THROW(publish_new_file(target, "other"), fs::filesystem_error);
    EXPECT_EQ(read_file(target), "picture");
    EXPECT_EQ(entry_names(scratch.path()), std::vector<std::string>{"world.png"});
    // A directory that is not there is a file-system error naming it.
    EXPECT_THROW(publish_new_file(scratch / "missing" / "x.png", "x"), fs::filesystem_error);
}

TEST(NewFile, TakesTheLongestNameAndLeavesNothingUnpublished) {
    test_support::ScratchDirectory scratch;
    const std::string longest(255, 'n');
    publish_new_file(scratch / longest, "x");
    EXPECT_EQ(read_file(scratch / longest), "x");
    {
        NewFile abandoned(scratch / "abandoned.bin");
        abandoned.write(std::string(3 << 20, 'a'));
    }
    EXPECT_EQ(entry_names(scratch.path()), std::vector<std::string>{longest});
}

}  // namespace
}  // namespace veldrane::contracts
