// The canonical heightfield text is
//   {"format":"terrain-world-heightfield","heights_m":[[h,...],...],"patch_id":"...",
//    "point_count_x":nx,"point_count_z":nz,"schema_version":v,"spacing_m":s}
// plus a line feed. The members after heights_m are read first from the file's tail, so the
// grid is allocated once at its size; then the file is streamed in pieces, each hashed and
// parsed. A number is accepted only where the strict reader would give the same double; at
// the first doubt the whole reading gives up and the general reader decides.
#include "validation/heightfield_text.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "contracts/digest.hpp"
#include "contracts/files.hpp"
#include "contracts/interrupt.hpp"
#include "validation/canonical_text.hpp"

namespace veldrane::validation {
namespace {

using contracts::Json;
using contracts::JsonObject;

// Small enough that a piece stays in the processor's cache from its hashing to its parsing.
constexpr std::size_t PIECE_BYTES = 256 << 10;
constexpr std::size_t TAIL_BYTES = 4096;
constexpr std::string_view HEAD = R"({"format":"terrain-world-heightfield","heights_m":[)";
constexpr std::string_view AFTER_HEIGHTS = R"(],"patch_id":")";

// The file opened as every package file is: regular files only, never blocking.
class File {
public:
    explicit File(const std::filesystem::path& path) : path_(path), descriptor_(contracts::open_regular_file(path)) {
        struct stat status {};
        if (::fstat(descriptor_.get(), &status) != 0) contracts::throw_file_error(errno, path);
        size_ = status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
    }

    std::size_t size() const { return size_; }

    // Reads up to count bytes at offset; fewer only at the end of the file.
    std::size_t read_at(char* out, std::size_t count, std::size_t offset) const {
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

private:
    const std::filesystem::path& path_;
    contracts::FileDescriptor descriptor_;
    std::size_t size_ = 0;
};

// The members after heights_m, from the file's tail. Returns the file offset of the "]" that closes heights_m.
std::optional<std::size_t> read_tail(const File& file, Json& members) {
    const std::size_t length = std::min(file.size(), TAIL_BYTES);
    std::vector<char> tail(length);
    if (file.read_at(tail.data(), length, file.size() - length) != length) return std::nullopt;
    const std::string_view text(tail.data(), length);
    // A plain string holds no quotation mark, so the last match is the member itself.
    const std::size_t found = text.rfind(AFTER_HEIGHTS);
    if (found == std::string_view::npos) return std::nullopt;

    const char* p = tail.data() + found + AFTER_HEIGHTS.size();
    const char* end = tail.data() + length;
    std::string patch_id;
    Json nx, nz, version, spacing;
    if (!read_plain_string(p, end, patch_id) || !read_literal(p, end, R"(,"point_count_x":)") ||
        !read_number(p, end, nx) || !read_literal(p, end, R"(,"point_count_z":)") || !read_number(p, end, nz) ||
        !read_literal(p, end, R"(,"schema_version":)") || !read_number(p, end, version) ||
        !read_literal(p, end, R"(,"spacing_m":)") || !read_number(p, end, spacing) || !read_literal(p, end, "}"))
        return std::nullopt;
    while (p < end && (*p == '\n' || *p == ' ' || *p == '\r' || *p == '\t')) ++p;
    if (p != end) return std::nullopt;

    members = JsonObject{
        {"format", "terrain-world-heightfield"},
        {"heights_m", contracts::JsonArray{}},
        {"patch_id", patch_id},
        {"point_count_x", std::move(nx)},
        {"point_count_z", std::move(nz)},
        {"schema_version", std::move(version)},
        {"spacing_m", std::move(spacing)},
    };
    return file.size() - length + found;
}

// The file in pieces: every byte hashed once, in order; the parser sees a window that keeps at
// least one whole number ahead while the file lasts.
class Stream {
public:
    Stream(const File& file, std::vector<char>& buffer) : file_(file), buffer_(buffer) {
        buffer_.resize(PIECE_BYTES + MAX_NUMBER_BYTES + 1);
        p = end = buffer_.data();
        refill();
    }

    const char* p = nullptr;
    const char* end = nullptr;

    std::size_t offset() const { return consumed_ + static_cast<std::size_t>(p - buffer_.data()); }

    // Keeps at least MAX_NUMBER_BYTES + 1 bytes ahead of p unless the file ends before.
    void ensure_lookahead() {
        if (static_cast<std::size_t>(end - p) <= MAX_NUMBER_BYTES && read_ < file_.size()) refill();
    }

    std::string finish() {
        // Whatever the parser did not need is hashed all the same.
        while (read_ < file_.size()) {
            p = end;
            refill();
        }
        return digest_.finish();
    }

private:
    void refill() {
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

    const File& file_;
    std::vector<char>& buffer_;
    contracts::Sha256 digest_;
    std::size_t read_ = 0;      // bytes read from the file so far
    std::size_t consumed_ = 0;  // file offset of the buffer's first byte
};

// heights_m from just after its "[" to its closing "]", into the grid.
bool read_heights(Stream& s, contracts::Grid& grid, const RowObserver& observe) {
    bool integer = false;
    for (std::size_t z = 0; z < grid.rows(); ++z) {
        s.ensure_lookahead();
        if (z > 0 && !read_char(s.p, s.end, ',')) return false;
        if (!read_char(s.p, s.end, '[')) return false;
        double* row = grid.row(z);
        for (std::size_t x = 0; x < grid.columns(); ++x) {
            s.ensure_lookahead();
            if (x > 0 && !read_char(s.p, s.end, ',')) return false;
            if (!read_number(s.p, s.end, row[x], integer)) return false;
        }
        s.ensure_lookahead();
        if (!read_char(s.p, s.end, ']')) return false;
        if (observe) observe(row, grid.columns());
    }
    return true;
}

}  // namespace

std::optional<CanonicalHeightfield> read_canonical_heightfield(const std::filesystem::path& path) {
    std::vector<char> buffer;
    return read_canonical_heightfield(path, buffer, {});
}

std::optional<CanonicalHeightfield> read_canonical_heightfield(const std::filesystem::path& path,
                                                               std::vector<char>& buffer, const RowObserver& observe) {
    const File file(path);
    if (file.size() < HEAD.size()) return std::nullopt;
    CanonicalHeightfield result;
    const std::optional<std::size_t> heights_end = read_tail(file, result.members);
    if (!heights_end) return std::nullopt;

    const Json& nx = result.members.at("point_count_x");
    const Json& nz = result.members.at("point_count_z");
    if (!nx.is_integer() || !nz.is_integer() || nx.as_integer() < 2 || nz.as_integer() < 2) return std::nullopt;
    const auto columns = static_cast<std::uint64_t>(nx.as_integer());
    const auto rows = static_cast<std::uint64_t>(nz.as_integer());
    // Each height takes two bytes at least: a digit and a separator.
    if (columns > file.size() / 2 || rows > file.size() / 2 || columns * rows > file.size() / 2) return std::nullopt;

    result.heights = contracts::Grid(rows, columns, contracts::UNFILLED);  // every value is read below
    Stream stream(file, buffer);
    if (!read_literal(stream.p, stream.end, HEAD) || !read_heights(stream, result.heights, observe) ||
        stream.offset() != *heights_end)
        return std::nullopt;
    result.digest = stream.finish();
    return result;
}

}  // namespace veldrane::validation
