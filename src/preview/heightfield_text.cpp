// The heights of a canonical heightfield file, parsed from a buffer of a megabyte refilled as
// the parse goes, so a file of hundreds of megabytes is never held whole in memory. In
// canonical JSON the keys are sorted, so "heights_m" follows "format" near the start.
#include "preview/heightfield_text.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/interrupt.hpp"

namespace veldrane::preview {

namespace {

constexpr std::size_t BUFFER_BYTES = 1 << 20;
constexpr std::string_view KEY = "\"heights_m\":";

class Reader {
public:
    explicit Reader(const std::filesystem::path& file)
        : file_(file), fd_(contracts::open_regular_file(file)), buffer_(BUFFER_BYTES) {}

    [[noreturn]] void refuse() const { throw contracts::CompilerError("Cannot read heightfield: " + file_.string()); }

    void skip_past_key() {
        fill();
        const std::string_view text(buffer_.data() + begin_, end_ - begin_);
        const std::size_t key = text.find(KEY);
        if (key == std::string_view::npos) refuse();
        begin_ += key + KEY.size();
    }

    void expect(char c) {
        if (begin_ == end_) fill();
        if (begin_ == end_ || buffer_[begin_] != c) refuse();
        ++begin_;
    }

    double number() {
        // A number ends at the next ',' or ']'; refill when the buffer ends before that.
        if (!delimited()) fill();
        double value = 0.0;
        const char* first = buffer_.data() + begin_;
        const auto [next, error] = std::from_chars(first, buffer_.data() + end_, value);
        if (error != std::errc() || !std::isfinite(value) || next == first) refuse();
        begin_ += static_cast<std::size_t>(next - first);
        return value;
    }

private:
    bool delimited() const {
        for (std::size_t i = begin_; i < end_; ++i)
            if (buffer_[i] == ',' || buffer_[i] == ']') return true;
        return false;
    }

    // Moves what is left to the front and reads until the buffer is full or the file ends.
    void fill() {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        while (end_ < buffer_.size()) {
            const ssize_t got = ::read(fd_.get(), buffer_.data() + end_, buffer_.size() - end_);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) contracts::throw_file_error(errno, file_);
            if (got == 0) break;
            end_ += static_cast<std::size_t>(got);
        }
    }

    const std::filesystem::path& file_;
    contracts::FileDescriptor fd_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace

contracts::Grid read_heightfield(const std::filesystem::path& file, std::size_t nx, std::size_t nz) {
    Reader reader(file);
    reader.skip_past_key();
    contracts::Grid heights(nz, nx);
    reader.expect('[');
    for (std::size_t z = 0; z < nz; ++z) {
        if (z % 64 == 0) contracts::check_interrupt();
        if (z > 0) reader.expect(',');
        reader.expect('[');
        double* row = heights.row(z);
        for (std::size_t x = 0; x < nx; ++x) {
            if (x > 0) reader.expect(',');
            row[x] = reader.number();
        }
        reader.expect(']');
    }
    reader.expect(']');
    return heights;
}

}  // namespace veldrane::preview
