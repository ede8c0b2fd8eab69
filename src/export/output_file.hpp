// Where an export writes the bytes of one file: a new file published on its own (temporary
// name, flush, no-replace rename), or a file of a folder being staged, which the folder's
// publication flushes and makes public with everything else in it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "contracts/files.hpp"
#include "contracts/new_file.hpp"

namespace veldrane::exporter {

class OutputFile {
public:
    enum class Kind { new_file, in_stage };

    // new_file: a contracts::NewFile for `target`, whose directory must exist. in_stage: creates
    // `target` in a stage (compiler::StagingDirectory), refusing a name that exists.
    OutputFile(std::filesystem::path target, Kind kind);

    const std::filesystem::path& target() const { return target_; }
    // The open descriptor, for a library that writes and seeks through it itself (libtiff);
    // it stays this object's.
    int descriptor() const;
    // Appends the bytes; honours an interrupt between blocks.
    void write(std::string_view bytes);
    // new_file: publishes the file (the point of no return). in_stage: closes it, reporting a
    // failed close; the stage's publication flushes it.
    void finish();

private:
    std::filesystem::path target_;
    std::optional<contracts::NewFile> new_file_;
    contracts::FileDescriptor staged_{-1};
};

}  // namespace veldrane::exporter
