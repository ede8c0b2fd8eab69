// Whole-file reads and writes on POSIX descriptors, with every failure reported as a
// file-system error that names the path. Reads accept regular files only: a FIFO or a
// device named as a document would otherwise block the program or feed it without end.
#include "contracts/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "contracts/error.hpp"
#include "contracts/large_buffer.hpp"

namespace veldrane::contracts {

namespace {

namespace fs = std::filesystem;

class FileRefusalCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "veldrane file"; }
    std::string message(int value) const override {
        switch (static_cast<FileRefusal>(value)) {
            case FileRefusal::not_regular_file:
                return "Not a regular file";
        }
        return "Unknown file refusal";
    }
};

// The system functions take C strings, so a NUL character would cut the path short and
// name another file; such a path names no file at all.
void refuse_embedded_nul(const fs::path& path) {
    if (path.native().find('\0') != std::string::npos) throw_file_error(ENOENT, path);
}

void refuse_unless_regular(const struct stat& status, const fs::path& path) {
    if (S_ISDIR(status.st_mode)) throw_file_error(EISDIR, path);
    if (!S_ISREG(status.st_mode)) throw_file_error(FileRefusal::not_regular_file, path);
}

}  // namespace

const std::error_category& file_refusal_category() {
    static const FileRefusalCategory CATEGORY;
    return CATEGORY;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::close_checked() { return ::close(release()); }

void throw_file_error(int error_number, const fs::path& path) {
    std::error_code code(error_number, std::generic_category());
    throw fs::filesystem_error(code.message(), path, code);
}

void throw_creation_error(int error_number, const std::string& what) {
    throw CompilerError("Cannot create " + what + ": " + std::error_code(error_number, std::generic_category()).message());
}

void throw_file_error(FileRefusal refusal, const fs::path& path) {
    std::error_code code(static_cast<int>(refusal), file_refusal_category());
    throw fs::filesystem_error(code.message(), path, code);
}

FileDescriptor open_regular_file(const fs::path& path, std::uint64_t* size) {
    refuse_embedded_nul(path);
    // Look before opening: opening a device can act on it (a tape rewinds, a watchdog starts).
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) throw_file_error(errno, path);
    refuse_unless_regular(status, path);
    // Should the name have become a FIFO meanwhile, O_NONBLOCK makes the open return at once
    // instead of waiting for a writer, and the second look refuses it. On a regular file the
    // flag changes nothing.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) throw_file_error(errno, path);
    if (::fstat(file.get(), &status) != 0) throw_file_error(errno, path);
    refuse_unless_regular(status, path);
    if (size) *size = static_cast<std::uint64_t>(status.st_size);
    return file;
}

namespace {

// Reads the whole open file into `bytes`, which holds `size` + 1 bytes to start with: the size
// is a hint only, the loop reads until the end, whatever the file holds by then, and the one
// byte more lets the read that finds the end come without growing (and copying) the buffer.
template <class Buffer>
void read_all(const FileDescriptor& file, std::uint64_t size, Buffer& bytes, const fs::path& path) {
    bytes.resize(size > 0 ? static_cast<std::size_t>(size) + 1 : 0);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) bytes.resize(bytes.size() + 65536);
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw_file_error(errno, path);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
}

}  // namespace

std::string read_file(const fs::path& path) {
    std::uint64_t size = 0;
    const FileDescriptor file = open_regular_file(path, &size);
    std::string bytes;
    bytes.reserve(size > 0 ? static_cast<std::size_t>(size) + 1 : 0);
    advise_huge_pages(bytes.data(), bytes.capacity());
    read_all(file, size, bytes, path);
    return bytes;
}

void read_file(const fs::path& path, std::vector<char, LargeAllocator<char>>& bytes) {
    std::uint64_t size = 0;
    const FileDescriptor file = open_regular_file(path, &size);
    // The allocator leaves what the file does not fill unset.
    read_all(file, size, bytes, path);
}

void write_file(const fs::path& path, std::string_view bytes) {
    refuse_embedded_nul(path);
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.get() < 0) throw_file_error(errno, path);
    write_all(file.get(), bytes, path);
    if (file.close_checked() != 0) throw_file_error(errno, path);
}

void write_all(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            throw_file_error(errno, path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

FileDescriptor open_directory(const fs::path& directory) {
    refuse_embedded_nul(directory);
    FileDescriptor handle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.get() < 0) throw_file_error(errno, directory);
    return handle;
}

FileDescriptor create_file_at(int root_fd, const fs::path& relative, const fs::path& shown) {
    std::vector<fs::path> parts(relative.begin(), relative.end());
    if (parts.empty() || relative.is_absolute()) throw std::logic_error("not a relative file path");
    // The shown path of the directory `levels_up` above the file.
    const auto shown_directory = [&](std::size_t levels_up) {
        fs::path directory = shown;
        for (std::size_t i = 0; i < levels_up; ++i) directory = directory.parent_path();
        return directory;
    };
    int directory = root_fd;
    const auto close_held = [&] {
        if (directory != root_fd) ::close(directory);
    };
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const char* name = parts[i].c_str();
        int next = -1;
        if (::mkdirat(directory, name, 0777) == 0 || errno == EEXIST)
            next = ::openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        close_held();
        directory = next;
        if (next < 0) throw_file_error(error, shown_directory(parts.size() - 1 - i));
    }
    FileDescriptor file(
        ::openat(directory, parts.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    const int error = errno;
    close_held();
    if (file.get() < 0) throw_file_error(error, shown);
    return file;
}

void flush_published_entry(int parent_fd, const fs::path& published) {
    if (::fsync(parent_fd) != 0)
        throw CompilerError("Published " + published.string() +
                            ", but its directory entry could not be flushed to disk: " + std::strerror(errno));
}

unsigned mode_under_umask(unsigned mode) {
    // umask can only be read by setting it; one thread, so putting it back at once is safe.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mode & ~static_cast<unsigned>(mask);
}

fs::path absolute_path(const fs::path& path) {
    fs::path resolved;
    for (const fs::path& part : fs::absolute(path)) {
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            resolved /= part;
            continue;
        }
        // For the kernel, ".." after a symbolic link is the parent of the link's target, not
        // the directory that holds the link; and ".." after a file is no path at all. What
        // does not exist yet is made as `mkdir -p` makes it, so its ".." is lexical.
        struct stat status {};
        if (::stat(resolved.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) throw_file_error(ENOTDIR, resolved);
        if (::lstat(resolved.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) resolved = fs::canonical(resolved);
        resolved = resolved.parent_path();
    }
    return resolved;
}

fs::path install_root() { return fs::canonical("/proc/self/exe").parent_path(); }

}  // namespace veldrane::contracts
