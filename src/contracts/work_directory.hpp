// A command's private directory beside its output, where a package is staged or a new file
// is written until it is published. It is made under a setup name, locked (flock) and marked
// before it takes its name, so that the next command into the same directory can tell one
// whose command died (marked and unlocked) from a live one and from a user's directory that
// only looks like one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "contracts/files.hpp"

namespace veldrane::contracts {

// The file a work directory is created with, before it takes its name.
inline constexpr char WORK_MARKER[] = ".veldrane-work-in-progress";
// Work directories are named a prefix of at most this many characters and six random letters
// or digits: a fixed length, so that every output name the file system allows has one beside it.
inline constexpr std::size_t MAX_WORK_PREFIX = 16;
inline constexpr std::size_t WORK_SUFFIX_LENGTH = 6;

class WorkDirectory {
public:
    // Makes a work directory named `prefix` and a random suffix, mode 0700, in the directory
    // open as `parent_fd`, which must stay open while this object lives. A lock that cannot
    // be taken (a file system without locks) fails like any other step: a file-system error
    // naming `shown`, the directory the user knows.
    WorkDirectory(int parent_fd, std::string_view prefix, const std::filesystem::path& shown);
    // Unless released: removes the directory with everything in it while it is still locked,
    // if its name still leads to it; needs no heap memory.
    ~WorkDirectory();
    WorkDirectory(const WorkDirectory&) = delete;
    WorkDirectory& operator=(const WorkDirectory&) = delete;

    int descriptor() const { return directory_.get(); }
    const char* name() const { return name_; }
    // Removes the marker, before the directory is published under a name of the user's, which
    // must never be taken for a dead work directory. A failure names `shown`.
    void unmark(const std::filesystem::path& shown);
    // Published under another name: nothing is left to remove.
    void release() { released_ = true; }

private:
    int parent_fd_;
    char name_[MAX_WORK_PREFIX + WORK_SUFFIX_LENGTH + 1] = {};
    FileDescriptor directory_;  // holds the lock
    bool released_ = false;
};

// Removes, from the directory open as `parent_fd`, the work directories named `prefix` and a
// suffix whose command has died: this user's, marked, and whose lock can be taken. A live
// one, one whose lock cannot be taken and a directory that only has the name stay. Clearing
// them is a courtesy: what cannot be listed or removed (memory short included) is left for a
// later run.
void remove_dead_work_directories(int parent_fd, std::string_view prefix) noexcept;

// True when the directory open as `directory_fd`, or one above it as the kernel resolves
// "..", is a work directory: an output there would go with it, or be published inside
// another command's output.
bool inside_work_directory(int directory_fd);
// The same for the nearest directory of `path` that exists, the path itself included.
bool inside_work_directory(const std::filesystem::path& path);

// Requires that `directory` still leads to the directory open as `directory_fd`: an output
// published there would not appear where it was asked for. CompilerError "Output directory
// moved or replaced while writing: {directory}".
void require_still_at(const std::filesystem::path& directory, int directory_fd);

}  // namespace veldrane::contracts
