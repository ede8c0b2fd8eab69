// The staging directory: a private directory beside the output where the package is built,
// removed on every path out unless it has been published onto the output name.
#pragma once

#include <filesystem>
#include <optional>

#include "contracts/files.hpp"
#include "contracts/parent_directories.hpp"
#include "contracts/work_directory.hpp"

namespace veldrane::compiler {

// Every stage is named this and six random letters or digits (see contracts::WorkDirectory).
inline constexpr char STAGE_PREFIX[] = ".veldrane-stage-";

class StagingDirectory {
public:
    // Creates the output's missing parent directories, then a new stage in the parent, mode
    // 0700, locked for as long as this object lives; then removes the stages that compiles
    // which died left in the same parent, and no other directory. An output inside a stage
    // (another compile's, alive or dead) is refused: "Output is inside a staging directory".
    explicit StagingDirectory(const std::filesystem::path& output);
    // Unless published: removes the stage, without needing heap memory, and the parent
    // directories the constructor made.
    ~StagingDirectory();
    StagingDirectory(const StagingDirectory&) = delete;
    StagingDirectory& operator=(const StagingDirectory&) = delete;

    // The stage by its path, for reading it back. Files written by this path land in the
    // stage only while the output's parent stays where it is: write with create_file.
    const std::filesystem::path& path() const { return path_; }
    // The stage, open: the base of contracts::create_file_at and the other *at calls.
    int descriptor() const { return stage_->descriptor(); }
    // The output as the user named it: what a message names a file of the package by.
    const std::filesystem::path& output() const { return output_; }

    // Creates the new file `relative` in the stage, and the directories on its way, relative
    // to the stage's descriptor (contracts::create_file_at); failures name output()/relative.
    contracts::FileDescriptor create_file(const std::filesystem::path& relative) const;

    // Requires that path() still leads to the stage: CompilerError "Output directory moved or
    // replaced while writing: {parent}" when the output's parent was renamed or swapped for
    // another directory or a link meanwhile, so that the package would not appear where it
    // was asked for. publish() requires it too.
    void require_in_place() const;

    // Flushes the stage's files and directories to disk, gives the stage the mode mkdir
    // gives under the umask, renames it onto the output without replacing anything (the
    // point of no return) and flushes the parent.
    void publish();

private:
    contracts::ParentDirectories parents_;  // holds the output's parent open
    std::filesystem::path output_;
    std::optional<contracts::WorkDirectory> stage_;  // holds the stage's lock
    std::filesystem::path path_;
};

}  // namespace veldrane::compiler
