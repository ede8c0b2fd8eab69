// Whole-file reads and writes on POSIX descriptors, with every failure reported as a
// file-system error that names the path.
#include "contracts/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "contracts/large_buffer.hpp"

namespace veldrane::contracts {

namespace {

// Owns a descriptor; `close_checked` reports the result of close for files just written.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int close_checked() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

}  // namespace

void throw_file_error(int error_number, const std::filesystem::path& path) {
    std::error_code code(error_number, std::generic_category());
    throw std::filesystem::filesystem_error(code.message(), path, code);
}

std::string read_file(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) throw_file_error(errno, path);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) throw_file_error(errno, path);
    if (S_ISDIR(status.st_mode)) throw_file_error(EISDIR, path);
    std::string bytes;
    // The size is a hint only: the loop reads until the end, whatever the file holds by then.
    // One byte more lets the read that finds the end come without growing (and copying) the text.
    bytes.reserve(status.st_size > 0 ? static_cast<std::size_t>(status.st_size) + 1 : 0);
    advise_huge_pages(bytes.data(), bytes.capacity());
    bytes.resize(status.st_size > 0 ? static_cast<std::size_t>(status.st_size) + 1 : 0);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) bytes.resize(bytes.size() + 65536);
        ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw_file_error(errno, path);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.get() < 0) throw_file_error(errno, path);
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t put = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw_file_error(errno, path);
        }
        written += static_cast<std::size_t>(put);
    }
    if (file.close_checked() != 0) throw_file_error(errno, path);
}

std::filesystem::path install_root() { return std::filesystem::canonical("/proc/self/exe").parent_path(); }

}  // namespace veldrane::contracts
