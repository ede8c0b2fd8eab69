// A new file that appears under its final name whole and flushed to disk, or not at all:
// it is written in a private work directory beside the target (contracts/work_directory.hpp)
// and renamed onto the target by a rename that refuses to replace anything.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "contracts/files.hpp"
#include "contracts/work_directory.hpp"

namespace veldrane::contracts {

// A new file's work directory is named this and six random letters or digits.
inline constexpr char NEW_FILE_PREFIX[] = ".veldrane-new-";

class NewFile {
public:
    // Opens the target's directory, which must exist, and creates the file in a new work
    // directory there, locked while this object lives; then removes the work directories
    // that runs which died left there. The names have a fixed length, so every target name
    // the file system allows can be published.
    explicit NewFile(std::filesystem::path target);
    // Removes the work directory, and the file with it unless it has been published.
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    const std::filesystem::path& target() const { return target_; }
    // The file's descriptor, for a library that writes and seeks through it itself
    // (libtiff). It stays this object's: never close it; publish() flushes what was written.
    int descriptor() const { return fd_; }

    // Appends the bytes; honours an interrupt between blocks.
    void write(std::string_view bytes);

    // Gives the file the mode a new file gets under the current umask, flushes it, requires
    // that the target's directory is still where it was (see require_still_at), renames the
    // file onto the target (which fails if anything holds that name by now) and flushes the
    // directory. The rename is the point of no return.
    void publish();

private:
    std::filesystem::path target_;
    FileDescriptor parent_;  // the target's directory
    std::optional<WorkDirectory> work_;
    int fd_ = -1;
};

// An output as the user named it, made absolute (see absolute_path). Anything that holds the
// name already, a dangling link included, is refused with "Output already exists: {path}",
// and an output inside another run's stage or work directory with "Output is inside a
// staging directory: {path}".
std::filesystem::path new_output_path(const std::filesystem::path& output);

// Writes the bytes as a new file at path, as NewFile does.
void publish_new_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace veldrane::contracts
