// The two ways an export's file is written. A file in a stage is not flushed on its own: the
// stage's one syncfs flushes every file of the folder before the folder is renamed.
#include "export/output_file.hpp"

#include <cerrno>

#include "compiler/staging.hpp"
#include "contracts/interrupt.hpp"

namespace veldrane::exporter {

namespace {

constexpr std::size_t WRITE_BLOCK_BYTES = std::size_t{1} << 20;

}  // namespace

OutputFile::OutputFile(std::filesystem::path target) : target_(std::move(target)) { new_file_.emplace(target_); }

OutputFile::OutputFile(const compiler::StagingDirectory& stage, const std::filesystem::path& relative)
    : target_(stage.output() / relative), staged_(stage.create_file(relative)) {}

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
