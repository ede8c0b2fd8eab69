/*
 * Builds real directory trees in a scratch directory, removes them by name through a descriptor of
 * their parent, and then checks what is left on disk. One test covers wide trees, empty
 * directories and symbolic links; the other brackets MAX_REMOVAL_DEPTH from both sides.
 */
#include "contracts/remove_tree.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "contracts/files.hpp"
#include "support/scratch_directory.hpp"

namespace veldrane::contracts {
namespace {

namespace fs = std::filesystem;
using test_support::entry_names;

// `levels` directories nested below `top`, with a file at the bottom.
void nest(const fs::path& top, int levels) {
    // With levels 3 the file is top/d/d/d/f; top itself is not counted, and create_directories
    // makes it too.
    fs::path bottom = top;
    for (int i = 0; i < levels; ++i) bottom /= "d";
    fs::create_directories(bottom);
    write_file(bottom / "f", "x");
}

TEST(RemoveTree, RemovesEverythingBelowAndNothingALinkLeadsTo) {
    test_support::ScratchDirectory scratch;
    fs::create_directory(scratch / "outside");
    write_file(scratch / "outside" / "kept", "x");
    const fs::path victim = scratch / "victim";
    nest(victim / "terrain", 3);
    fs::create_directory(victim / "empty");
    // More names than one read of the directory returns.
    for (int i = 0; i < 300; ++i) write_file(victim / "terrain" / (std::to_string(i) + std::string(100, 'n')), "x");
    // Both links lead to the tree outside the victim. Following either one during removal would
    // destroy "kept", which is read back below.
    fs::create_directory_symlink(scratch / "outside", victim / "link");
    fs::create_symlink(scratch / "outside" / "kept", victim / "terrain" / "file-link");

    const FileDescriptor parent(::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY));
    EXPECT_TRUE(remove_tree(parent.get(), "victim"));
    EXPECT_EQ(entry_names(scratch.path()), std::vector<std::string>{"outside"});
    EXPECT_EQ(read_file(scratch / "outside" / "kept"), "x");
    EXPECT_TRUE(remove_tree(parent.get(), "victim"));  // nothing there is nothing to remove
}

TEST(RemoveTree, LeavesATreeDeeperThanItsLimit) {
    test_support::ScratchDirectory scratch;
    const FileDescriptor parent(::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY));
    nest(scratch / "deepest", MAX_REMOVAL_DEPTH);
    EXPECT_TRUE(remove_tree(parent.get(), "deepest"));
    nest(scratch / "too-deep", MAX_REMOVAL_DEPTH + 1);
    EXPECT_FALSE(remove_tree(parent.get(), "too-deep"));
    // This looks at the top-level name alone, so it does not settle how much below "too-deep"
    // survives a refused removal.
    EXPECT_EQ(entry_names(scratch.path()), std::vector<std::string>{"too-deep"});
}

}  // namespace
}  // namespace veldrane::contracts
