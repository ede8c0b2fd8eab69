// File-system access that reports failures as file-system errors naming the path
// (std::filesystem::filesystem_error), which the command line prints as one line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "contracts/large_buffer.hpp"

namespace veldrane::contracts {

// The program's own refusals of a file, reported like the system's file errors.
enum class FileRefusal { not_regular_file = 1 };
const std::error_category& file_refusal_category();

// Owns an open descriptor and closes it when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    // Hands the descriptor over to the caller, who closes it.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and returns the result of close(2), which matters for a file just written.
    int close_checked();

private:
    int fd_;
};

[[noreturn]] void throw_file_error(int error_number, const std::filesystem::path& path);
[[noreturn]] void throw_file_error(FileRefusal refusal, const std::filesystem::path& path);
// A directory that could not be made, named with the system's reason: CompilerError
// "Cannot create {what}: {reason}" (what: "directory /a/b"). A system error naming only the
// directory it was to be made in would point at a directory that exists.
[[noreturn]] void throw_creation_error(int error_number, const std::string& what);

// Opens an existing regular file for reading, following symbolic links, and never blocks:
// a FIFO, device or socket is refused with "Not a regular file" before anything is read
// from it, a directory with "Is a directory". A path holding a NUL character names no file.
// The file's size at opening goes to `size` when one is asked for.
FileDescriptor open_regular_file(const std::filesystem::path& path, std::uint64_t* size = nullptr);
// The whole file's bytes; the file must be a regular file (see open_regular_file).
std::string read_file(const std::filesystem::path& path);
// The same into `bytes`, for a reader of one document after another: its memory is kept
// from file to file, and none of it is cleared before the file's bytes fill it.
void read_file(const std::filesystem::path& path, std::vector<char, LargeAllocator<char>>& bytes);
// Creates or truncates the file and writes the bytes.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// Writes all the bytes to the open descriptor; a failure is a file-system error naming `path`.
void write_all(int fd, std::string_view bytes, const std::filesystem::path& path);
// Opens a directory, following symbolic links, as the base of the calls that take one.
FileDescriptor open_directory(const std::filesystem::path& directory);
// Creates the new file `relative` ("terrain/map-0-0.json") under the directory open as
// `root_fd`, with the directories on its way that are missing, each made and opened relative
// to the one before and none followed if it is a symbolic link: a rename or a link anywhere
// above `root_fd` cannot take a single write elsewhere. Failures are file-system errors
// naming `shown`, the file's path as the user knows it, or the directory's on the way.
FileDescriptor create_file_at(int root_fd, const std::filesystem::path& relative, const std::filesystem::path& shown);
// Flushes the directory open as `parent_fd`, which holds `published`, a name just published
// by a rename. A failure is a CompilerError that says the output is in place all the same,
// with the system's reason.
void flush_published_entry(int parent_fd, const std::filesystem::path& published);
// The mode bits a new file or directory gets from `mode` under the process's umask.
unsigned mode_under_umask(unsigned mode);
// Absolute against the current directory, without "." components, repeated or trailing "/",
// and links left unresolved: an output is named as the user wrote it. A ".." is resolved as
// the kernel resolves it: after a symbolic link it leads to the parent of the link's target
// (from there on the path is the resolved one), after a directory or a name that does not
// exist yet to the one before; after anything else it is the error "Not a directory".
std::filesystem::path absolute_path(const std::filesystem::path& path);
// The directory of the running executable, symbolic links resolved.
std::filesystem::path install_root();

}  // namespace veldrane::contracts
