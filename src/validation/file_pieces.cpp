// Reading a package file in hashed pieces. A piece is small enough to stay in the processor's
// cache from its hashing to its parsing.
#include "validation/file_pieces.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "contracts/interrupt.hpp"

namespace veldrane::validation {
namespace {

constexpr std::size_t PIECE_BYTES = 256 << 10;
// A whole file is read in larger pieces, still small enough to notice an interrupt soon.
constexpr std::size_t WHOLE_PIECE_BYTES = 8 << 20;

}  // namespace

PackageFile::PackageFile(const std::filesystem::path& path)
    : path_(path), descriptor_(contracts::open_regular_file(path, &size_)) {}

PackageFile::PackageFile(std::filesystem::path path, contracts::FileDescriptor descriptor, std::uint64_t size)
    : path_(std::move(path)), size_(size), descriptor_(std::move(descriptor)) {}

std::size_t PackageFile::read_at(char* out, std::size_t count, std::size_t offset) const {
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = ::pread(descriptor_.get(), out + filled, count - filled, static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) contracts::throw_file_error(errno, path_);
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

void PackageFile::read_whole(std::vector<char, contracts::LargeAllocator<char>>& bytes) const {
    // The allocator leaves what the file does not fill unset.
    bytes.resize(size());
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        contracts::check_interrupt();
        const std::size_t want = std::min(WHOLE_PIECE_BYTES, bytes.size() - filled);
        const std::size_t got = read_at(bytes.data() + filled, want, filled);
        if (got == 0) break;
        filled += got;
    }
    bytes.resize(filled);
}

FilePieces::FilePieces(const PackageFile& file, std::vector<char>& buffer, std::size_t lookahead)
    : file_(file), buffer_(buffer), lookahead_(lookahead) {
    buffer_.resize(PIECE_BYTES + lookahead + 1);
    p = end = buffer_.data();
    refill();
}

std::string FilePieces::finish() {
    while (read_ < file_.size()) {
        p = end;
        refill();
    }
    return digest_.finish();
}

void FilePieces::refill() {
    contracts::check_interrupt();
    const std::size_t kept = static_cast<std::size_t>(end - p);
    consumed_ += static_cast<std::size_t>(p - buffer_.data());
    std::memmove(buffer_.data(), p, kept);
    const std::size_t want = std::min(PIECE_BYTES, file_.size() - read_);
    const std::size_t got = file_.read_at(buffer_.data() + kept, want, read_);
    digest_.update(std::string_view(buffer_.data() + kept, got));
    read_ += got;
    if (got < want) read_ = file_.size();  // the file shrank meanwhile: the digest decides
    p = buffer_.data();
    end = buffer_.data() + kept + got;
}

std::string streamed_digest(const PackageFile& file, std::vector<char>& buffer) {
    return FilePieces(file, buffer, 0).finish();
}

}  // namespace veldrane::validation
