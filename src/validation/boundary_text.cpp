// The canonical boundary text is
//   {"edges":[{"axis":"z","heights_m":[h,...],"id":"...","members":[{"patch_id":"...",
//    "side":"..."},{"patch_id":"...","side":"..."}],"normals":[[x,y,z],...],"origin_m":[x,z],
//    "owner_patch_id":"...","spacing_m":s},...],"format":"...","schema_version":v}
// plus a line feed. It is read front to back in one pass, each height and normal component
// straight into its record's lines.
#include "validation/boundary_text.hpp"

#include <string>
#include <utility>

#include "validation/canonical_text.hpp"

namespace veldrane::validation {
namespace {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

class Reader {
public:
    explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool literal(std::string_view text) { return read_literal(p_, end_, text); }
    bool next(char c) { return read_char(p_, end_, c); }
    bool number(Json& value) { return read_number(p_, end_, value); }

    bool string(Json& value) {
        std::string text;
        if (!next('"') || !read_plain_string(p_, end_, text)) return false;
        value = Json(std::move(text));
        return true;
    }

    // A number of a line. An integer of more digits may be one that no double holds, which
    // compares unequal to every double: those are the general reader's.
    bool line_number(double& value) {
        bool integer = false;
        std::size_t digits = 0;
        return read_number(p_, end_, value, integer, digits) && (!integer || digits <= 15);
    }

    // "[" already read: numbers up to the closing "]".
    bool heights(std::vector<double>& out) {
        if (next(']')) return true;
        do {
            double value;
            if (!line_number(value)) return false;
            out.push_back(value);
        } while (next(','));
        return next(']');
    }

    // "[" already read: arrays of three numbers up to the closing "]".
    bool normals(std::vector<double>& out) {
        if (next(']')) return true;
        do {
            double x, y, z;
            if (!next('[') || !line_number(x) || !next(',') || !line_number(y) || !next(',') || !line_number(z) ||
                !next(']'))
                return false;
            out.insert(out.end(), {x, y, z});
        } while (next(','));
        return next(']');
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
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
        return p_ == end_;
    }

private:
    const char* p_;
    const char* end_;
};

}  // namespace

std::optional<CanonicalBoundaries> read_canonical_boundaries(std::string_view text) {
    Reader reader(text);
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
    return result;
}

}  // namespace veldrane::validation
