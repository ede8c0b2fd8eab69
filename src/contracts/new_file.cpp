// Publication of one new file: temporary name, flush, no-replace rename, flush of the
// directory, so that a crash leaves either nothing or the whole file under the final name.
#include "contracts/new_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/interrupt.hpp"

namespace veldrane::contracts {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t WRITE_BLOCK_BYTES = std::size_t{1} << 20;

}  // namespace

NewFile::NewFile(fs::path target) : target_(std::move(target)) {
    // A fixed-length name: one that grew with the target's would fail for long target names.
    std::string pattern = (target_.parent_path() / ".veldrane-new-XXXXXX").string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) throw_file_error(errno, target_.parent_path());
    temporary_ = pattern;
}

NewFile::~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void NewFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        check_interrupt();
        const std::string_view block = bytes.substr(0, WRITE_BLOCK_BYTES);
        write_all(fd_, block, target_);
        bytes.remove_prefix(block.size());
    }
}

void NewFile::publish() {
    // mkostemp makes the file private; the published file gets the usual permissions.
    if (::fchmod(fd_, mode_under_umask(0666)) != 0) throw_file_error(errno, target_);
    if (::fsync(fd_) != 0) throw_file_error(errno, target_);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw_file_error(errno, target_);
    int error = 0;
    const bool renamed = take_point_of_no_return([&] {
        if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
            temporary_.clear();
            return true;
        }
        // A file system without the no-replace rename: a hard link refuses an existing name
        // too; the temporary name is then removed by the destructor.
        if ((errno == EINVAL || errno == ENOSYS) && ::link(temporary_.c_str(), target_.c_str()) == 0) return true;
        error = errno;
        return false;
    });
    if (!renamed) throw_file_error(error, target_);
    flush_published_entry(target_);
}

fs::path new_output_path(const fs::path& output) {
    const fs::path path = absolute_path(output);
    // symlink_status, not status: a dangling link is something that exists at the path.
    require(!fs::exists(fs::symlink_status(path)), "Output already exists: " + path.string());
    return path;
}

void publish_new_file(const fs::path& path, std::string_view bytes) {
    NewFile file(path);
    file.write(bytes);
    file.publish();
}

}  // namespace veldrane::contracts
