// The staging directory: a private directory beside the output where the package is built,
// removed on every path out unless it has been published onto the output name.
#pragma once

#include <filesystem>
#include <vector>

#include "contracts/files.hpp"
#include "contracts/parent_directories.hpp"

namespace veldrane::compiler {

// Every stage is named this and six random letters or digits: a fixed length, so that every
// output name the file system allows can be staged, and recognisable as a compile's.
inline constexpr char STAGE_PREFIX[] = ".veldrane-stage-";

class StagingDirectory {
public:
    // Creates the output's missing parent directories, then a new stage in the parent, mode
    // 0700, locked for as long as this object lives; then removes the stages that compiles
    // which died left in the same parent (unlocked ones), and no other.
    explicit StagingDirectory(const std::filesystem::path& output);
    // Unless published: removes the stage, without needing heap memory, and the parent
    // directories the constructor made.
    ~StagingDirectory();
    StagingDirectory(const StagingDirectory&) = delete;
    StagingDirectory& operator=(const StagingDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Flushes the stage's files and directories to disk, gives the stage the mode mkdir
    // gives under the umask, renames it onto the output without replacing anything (the
    // point of no return) and flushes the parent.
    void publish();

private:
    contracts::ParentDirectories parents_;
    std::filesystem::path output_;
    contracts::FileDescriptor parent_;  // the output's parent
    char name_[sizeof STAGE_PREFIX + 6] = {};
    contracts::FileDescriptor stage_;  // holds the stage's lock
    std::filesystem::path path_;
    bool published_ = false;
};

}  // namespace veldrane::compiler
