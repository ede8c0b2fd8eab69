// The two ways an export's file is written. A file in a stage is not flushed on its own: the
// stage's one syncfs flushes every file of the folder before the folder is renamed.
#include "export/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "contracts/interrupt.hpp"

namespace veldrane::exporter {

namespace {

constexpr std::size_t WRITE_BLOCK_BYTES = std::size_t{1} << 20;

int create_staged(const std::filesystem::path& target) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) contracts::throw_file_error(errno, target);
    return fd;
}

}  // namespace

OutputFile::OutputFile(std::filesystem::path target, Kind kind)
    : target_(std::move(target)), staged_(kind == Kind::in_stage ? create_staged(target_) : -1) {
    if (kind == Kind::new_file) new_file_.emplace(target_);
}

int OutputFile::descriptor() const { return new_file_ ? new_file_->descriptor() : staged_.get(); }

void OutputFile::write(std::string_view bytes) {
    if (new_file_) {
        new_file_->write(bytes);
        return;
    }
    while (!bytes.empty()) {
        contracts::check_interrupt();
        const std::string_view block = bytes.substr(0, WRITE_BLOCK_BYTES);
        contracts::write_all(staged_.get(), block, target_);
        bytes.remove_prefix(block.size());
    }
}

void OutputFile::finish() {
    if (new_file_) {
        new_file_->publish();
        return;
    }
    if (staged_.close_checked() != 0) contracts::throw_file_error(errno, target_);
}

}  // namespace veldrane::exporter
