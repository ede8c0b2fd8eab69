// Publication of one new file: a private work directory, flush, no-replace rename out of it,
// flush of the directory, so that a crash leaves either nothing or the whole file under the
// final name; a work directory left by a crash is removed by the next run in the directory.
#include "contracts/new_file.hpp"

#include <fcntl.h>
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
constexpr char FILE_NAME[] = "file";  // in the work directory

}  // namespace

NewFile::NewFile(fs::path target) : target_(std::move(target)), parent_(open_directory(target_.parent_path())) {
    work_.emplace(parent_.get(), NEW_FILE_PREFIX, target_.parent_path());
    fd_ = ::openat(work_->descriptor(), FILE_NAME, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) throw_file_error(errno, target_.parent_path());
    remove_dead_work_directories(parent_.get(), NEW_FILE_PREFIX);
}

NewFile::~NewFile() {
    if (fd_ >= 0) ::close(fd_);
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
    // Made private; the published file gets the usual permissions.
    if (::fchmod(fd_, mode_under_umask(0666)) != 0) throw_file_error(errno, target_);
    if (::fsync(fd_) != 0) throw_file_error(errno, target_);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw_file_error(errno, target_);
    require_still_at(target_.parent_path(), parent_.get());
    const int work = work_->descriptor(), parent = parent_.get();
    const std::string name = target_.filename().string();
    int error = 0;
    const bool renamed = take_point_of_no_return([&] {
        if (::renameat2(work, FILE_NAME, parent, name.c_str(), RENAME_NOREPLACE) == 0) return true;
        // A file system without the no-replace rename: a hard link refuses an existing name
        // too; the work directory's name for the file goes with the directory.
        if ((errno == EINVAL || errno == ENOSYS) && ::linkat(work, FILE_NAME, parent, name.c_str(), 0) == 0)
            return true;
        error = errno;
        return false;
    });
    if (!renamed) throw_file_error(error, target_);
    flush_published_entry(parent, target_);
}

fs::path new_output_path(const fs::path& output) {
    const fs::path path = absolute_path(output);
    // symlink_status, not status: a dangling link is something that exists at the path.
    require(!fs::exists(fs::symlink_status(path)), "Output already exists: " + path.string());
    // Another run's stage or temporary goes, with all in it, if that run fails, and is
    // published with all in it if it does not.
    require(!inside_work_directory(path.parent_path()), [&] { return "Output is inside a staging directory: " + path.string(); });
    return path;
}

void publish_new_file(const fs::path& path, std::string_view bytes) {
    NewFile file(path);
    file.write(bytes);
    file.publish();
}

}  // namespace veldrane::contracts
