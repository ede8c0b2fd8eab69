// A new file that appears under its final name whole and flushed to disk, or not at all:
// it is written under a temporary name beside the target and renamed onto the target by a
// rename that refuses to replace anything.
#pragma once

#include <filesystem>
#include <string_view>

namespace veldrane::contracts {

class NewFile {
public:
    // Creates the temporary file in the target's directory, which must exist. Its name has a
    // fixed length, so every target name the file system allows can be published.
    explicit NewFile(std::filesystem::path target);
    // Removes the temporary file unless it has been published.
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    const std::filesystem::path& target() const { return target_; }
    // The temporary file's descriptor, for a library that writes and seeks through it itself
    // (libtiff). It stays this object's: never close it; publish() flushes what was written.
    int descriptor() const { return fd_; }

    // Appends the bytes; honours an interrupt between blocks.
    void write(std::string_view bytes);

    // Gives the file the mode a new file gets under the current umask, flushes it, renames it
    // onto the target (which fails if anything holds that name by now) and flushes the
    // directory. The rename is the point of no return.
    void publish();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
};

// An output as the user named it, made absolute (see absolute_path). Anything that holds the
// name already, a dangling link included, is refused with "Output already exists: {path}".
std::filesystem::path new_output_path(const std::filesystem::path& output);

// Writes the bytes as a new file at path, as NewFile does.
void publish_new_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace veldrane::contracts
