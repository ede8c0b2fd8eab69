// The canonical boundary text is
//   {"edges":[{"axis":"z","heights_m":[h,...],"id":"...","members":[{"patch_id":"...",
//    "side":"..."},{"patch_id":"...","side":"..."}],"normals":[[x,y,z],...],"origin_m":[x,z],
//    "owner_patch_id":"...","spacing_m":s},...],"format":"...","schema_version":v}
// plus a line feed. It is read front to back in pieces, each height and normal component
// straight into its record's lines; the parser's window always holds the next token whole.
#include "validation/boundary_text.hpp"

#include <string_view>
#include <utility>

#include "validation/canonical_text.hpp"
#include "validation/file_pieces.hpp"

namespace veldrane::validation {
namespace {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

// The window ahead of each token: a string longer than this may not fit it whole, and is
// then the general reader's.
constexpr std::size_t LOOKAHEAD_BYTES = 4096;
static_assert(LOOKAHEAD_BYTES >= MAX_NUMBER_BYTES);

class Reader {
public:
    explicit Reader(FilePieces& pieces) : s_(pieces) {}

    bool literal(std::string_view text) {
        s_.ensure_lookahead();
        return read_literal(s_.p, s_.end, text);
    }
    bool next(char c) {
        s_.ensure_lookahead();
        return read_char(s_.p, s_.end, c);
    }
    bool number(Json& value) {
        s_.ensure_lookahead();
        return read_number(s_.p, s_.end, value);
    }
    bool string(Json& value) {
        std::string text;
        if (!next('"') || !read_plain_string(s_.p, s_.end, text)) return false;
        value = Json(std::move(text));
        return true;
    }

    // A number of a line. An integer of more digits may be one that no double holds, which
    // compares unequal to every double: those are the general reader's.
    bool line_number(double& value) {
        s_.ensure_lookahead();
        bool integer = false;
        std::size_t digits = 0;
        return read_number(s_.p, s_.end, value, integer, digits) && (!integer || digits <= 15);
    }

    // "[" already read: numbers up to the closing "]", gathered first so that the line is
    // allocated once at its size.
    bool heights(std::vector<double>& out) {
        numbers_.clear();
        if (!next(']')) {
            do {
                double value;
                if (!line_number(value)) return false;
                numbers_.push_back(value);
            } while (next(','));
            if (!next(']')) return false;
        }
        out.assign(numbers_.begin(), numbers_.end());
        return true;
    }

    // "[" already read: arrays of three numbers up to the closing "]", gathered in the same way.
    bool normals(std::vector<double>& out) {
        numbers_.clear();
        if (!next(']')) {
            do {
                double x, y, z;
                if (!next('[') || !line_number(x) || !next(',') || !line_number(y) || !next(',') ||
                    !line_number(z) || !next(']'))
                    return false;
                numbers_.insert(numbers_.end(), {x, y, z});
            } while (next(','));
            if (!next(']')) return false;
        }
        out.assign(numbers_.begin(), numbers_.end());
        return true;
    }

    bool record(Json& record, geometry::BoundaryLines& lines) {
        Json axis, id, first_patch, first_side, second_patch, second_side, origin_x, origin_z, owner, spacing;
        if (!literal(R"({"axis":)") || !string(axis) || !literal(R"(,"heights_m":[)") || !heights(lines.heights_m) ||
            !literal(R"(,"id":)") || !string(id) || !literal(R"(,"members":[{"patch_id":)") || !string(first_patch) ||
            !literal(R"(,"side":)") || !string(first_side) || !literal(R"(},{"patch_id":)") ||
            !string(second_patch) || !literal(R"(,"side":)") || !string(second_side) ||
            !literal(R"(}],"normals":[)") || !normals(lines.normals) || !literal(R"(,"origin_m":[)") ||
            !number(origin_x) || !next(',') || !number(origin_z) || !literal(R"(],"owner_patch_id":)") ||
            !string(owner) || !literal(R"(,"spacing_m":)") || !number(spacing) || !next('}'))
            return false;
        record = JsonObject{
            {"axis", std::move(axis)},
            {"heights_m", JsonArray{}},
            {"id", std::move(id)},
            {"members", JsonArray{JsonObject{{"patch_id", std::move(first_patch)}, {"side", std::move(first_side)}},
                                  JsonObject{{"patch_id", std::move(second_patch)}, {"side", std::move(second_side)}}}},
            {"normals", JsonArray{}},
            {"origin_m", JsonArray{std::move(origin_x), std::move(origin_z)}},
            {"owner_patch_id", std::move(owner)},
            {"spacing_m", std::move(spacing)},
        };
        return true;
    }

    // Only the white space the strict reader skips may follow the document.
    bool at_end() {
        for (;;) {
            s_.ensure_lookahead();
            if (s_.p == s_.end) return true;
            while (s_.p < s_.end && is_space(*s_.p)) ++s_.p;
            if (s_.p < s_.end) return false;
        }
    }

private:
    FilePieces& s_;
    std::vector<double> numbers_;  // the line being read
};

}  // namespace

std::optional<CanonicalBoundaries> read_canonical_boundaries(const std::filesystem::path& path,
                                                             std::vector<char>& buffer) {
    return read_canonical_boundaries(PackageFile(path), buffer);
}

std::optional<CanonicalBoundaries> read_canonical_boundaries(const PackageFile& file, std::vector<char>& buffer) {
    FilePieces pieces(file, buffer, LOOKAHEAD_BYTES);
    Reader reader(pieces);
    CanonicalBoundaries result;
    JsonArray records;
    if (!reader.literal(R"({"edges":[)")) return std::nullopt;
    if (!reader.next(']')) {
        do {
            Json& record = records.emplace_back();
            if (!reader.record(record, result.lines.emplace_back())) return std::nullopt;
        } while (reader.next(','));
        if (!reader.next(']')) return std::nullopt;
    }
    Json format, version;
    if (!reader.literal(R"(,"format":)") || !reader.string(format) || !reader.literal(R"(,"schema_version":)") ||
        !reader.number(version) || !reader.next('}') || !reader.at_end())
        return std::nullopt;
    result.document = JsonObject{
        {"edges", std::move(records)},
        {"format", std::move(format)},
        {"schema_version", std::move(version)},
    };
    result.digest = pieces.finish();
    return result;
}

}  // namespace veldrane::validation
