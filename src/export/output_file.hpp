// Where an export writes the bytes of one file: a new file published on its own (temporary
// name, flush, no-replace rename), or a file of a folder being staged, which the folder's
// publication flushes and makes public with everything else in it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "contracts/files.hpp"
#include "contracts/new_file.hpp"

namespace veldrane::compiler {
class StagingDirectory;
}

namespace veldrane::exporter {

class OutputFile {
public:
    // A contracts::NewFile for `target`, whose directory must exist.
    explicit OutputFile(std::filesystem::path target);
    // The new file `relative` ("layers/grass.png") of the stage, made with the directories on
    // its way relative to the stage's descriptor (compiler::StagingDirectory::create_file), so
    // that a rename or a link on the output's path cannot take it elsewhere. It is named
    // stage.output() / relative, the path the user will know it by; the stage must outlive it.
    OutputFile(const compiler::StagingDirectory& stage, const std::filesystem::path& relative);

    // The file as messages name it.
    const std::filesystem::path& target() const { return target_; }
    // The open descriptor, for a library that writes and seeks through it itself (libtiff);
    // it stays this object's.
    int descriptor() const;
    // Appends the bytes; honours an interrupt between blocks.
    void write(std::string_view bytes);
    // A new file: publishes it (the point of no return). A file of a stage: closes it,
    // reporting a failed close; the stage's publication flushes it.
    void finish();

private:
    std::filesystem::path target_;
    std::optional<contracts::NewFile> new_file_;
    contracts::FileDescriptor staged_{-1};
};

}  // namespace veldrane::exporter
