// The canonical heightfield text is
//   {"format":"terrain-world-heightfield","heights_m":[[h,...],...],"patch_id":"...",
//    "point_count_x":nx,"point_count_z":nz,"schema_version":v,"spacing_m":s}
// plus a line feed. The members after heights_m are read first from the file's tail, so the
// grid is allocated once at its size; then the file is streamed in pieces, each hashed and
// parsed. A number is accepted only where the strict reader would give the same double; at
// the first doubt the whole reading gives up and the general reader decides.
#include "validation/heightfield_text.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

#include "validation/canonical_text.hpp"
#include "validation/file_pieces.hpp"

namespace veldrane::validation {
namespace {

using contracts::Json;
using contracts::JsonObject;

constexpr std::size_t TAIL_BYTES = 4096;
constexpr std::string_view HEAD = R"({"format":"terrain-world-heightfield","heights_m":[)";
constexpr std::string_view AFTER_HEIGHTS = R"(],"patch_id":")";

// The members after heights_m, from the file's tail. Returns the file offset of the "]" that closes heights_m.
std::optional<std::size_t> read_tail(const PackageFile& file, Json& members) {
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
    while (p < end && is_space(*p)) ++p;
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

// heights_m from just after its "[" to its closing "]", each row where `place` puts it.
bool read_heights(FilePieces& s, std::size_t rows, std::size_t columns, const RowPlace& place,
                  const RowObserver& observe) {
    bool integer = false;
    for (std::size_t z = 0; z < rows; ++z) {
        s.ensure_lookahead();
        if (z > 0 && !read_char(s.p, s.end, ',')) return false;
        if (!read_char(s.p, s.end, '[')) return false;
        double* row = place(z, rows, columns);
        // The window is kept in locals between refills, so that the loop over a row's numbers
        // keeps it in registers.
        const char* p = s.p;
        const char* end = s.end;
        for (std::size_t x = 0; x < columns; ++x) {
            if (static_cast<std::size_t>(end - p) <= MAX_NUMBER_BYTES) {
                s.p = p;
                s.ensure_lookahead();
                p = s.p;
                end = s.end;
            }
            if (x > 0 && !read_char(p, end, ',')) return false;
            if (!read_number(p, end, row[x], integer)) return false;
        }
        s.p = p;
        s.ensure_lookahead();
        if (!read_char(s.p, s.end, ']')) return false;
        if (observe) observe(row, columns);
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
    return read_canonical_heightfield(PackageFile(path), buffer, observe);
}

std::optional<CanonicalHeightfield> read_canonical_heightfield(const PackageFile& file, std::vector<char>& buffer,
                                                               const RowObserver& observe) {
    contracts::Grid grid;
    const RowPlace into_grid = [&](std::size_t z, std::size_t rows, std::size_t columns) {
        if (z == 0) grid = contracts::Grid(rows, columns, contracts::UNFILLED);  // every value is read below
        return grid.row(z);
    };
    std::optional<CanonicalHeightfield> result = read_canonical_heightfield(file, buffer, observe, into_grid);
    if (result) result->heights = std::move(grid);
    return result;
}

std::optional<CanonicalHeightfield> read_canonical_heightfield(const PackageFile& file, std::vector<char>& buffer,
                                                               const RowObserver& observe, const RowPlace& place) {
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

    result.rows = static_cast<std::size_t>(rows);
    result.columns = static_cast<std::size_t>(columns);
    FilePieces stream(file, buffer, MAX_NUMBER_BYTES);
    if (!read_literal(stream.p, stream.end, HEAD) || !read_heights(stream, result.rows, result.columns, place, observe) ||
        stream.offset() != *heights_end)
        return std::nullopt;
    result.digest = stream.finish();
    return result;
}

}  // namespace veldrane::validation
