// Shared boundaries are checked record by record, in file order: identity and members
// first, then the record against each member's descriptor and heights, then the normals
// and the vertices it shares with records already seen. Numbers read from different files
// compare exactly: the compiler writes the same doubles into all of them. A record's heights
// and normals are read from flat lines of doubles, which compare as the numbers they were.
#include "validation/boundaries.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "contracts/error.hpp"
#include "contracts/vertex_table.hpp"
#include "geometry/edge_view.hpp"
#include "geometry/side.hpp"
#include "validation/heightfield.hpp"

namespace veldrane::validation {
namespace {

using contracts::Json;
using contracts::require;
using geometry::Side;

// A vertex's height and normal in the lines of the record that put it in the vertex map.
struct VertexValue {
    const double* height;
    const double* normal;  // three numbers
};

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// A grid index from a position, rounded half to even under the default rounding mode.
std::int64_t grid_index(double position, double spacing) {
    const double index = std::nearbyint(position / spacing);
    // Positions that passed the coordinate check lie on the world grid; anything beyond the
    // integer range cannot be a vertex of it.
    require(std::fabs(index) < 4611686018427387904.0, "Boundary coordinates disagree with patch");
    return static_cast<std::int64_t>(index);
}

// A length L with |L - 1| <= max(1e-09 * max(L, 1), 1e-12) and an upward y component. A
// component past about 1e154 makes the sum of squares infinite, and close() refuses it.
bool unit_and_upward(const double* n) {
    return n[1] > 0.0 && close(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-09, 1e-12);
}

bool edge_equals(const contracts::Grid& grid, Side side, const std::vector<double>& heights) {
    const geometry::ConstEdgeView line = geometry::edge(grid, side);
    if (line.size() != heights.size()) return false;
    for (std::size_t i = 0; i < line.size(); ++i)
        if (!(heights[i] == line[i])) return false;
    return true;
}

// A number of a record's line as a double, NaN where no double holds it exactly.
double line_number(const Json& value) {
    if (!value.is_number()) return NOT_A_NUMBER;
    const double number = value.as_number();
    return value.is_integer() && !(Json(number) == value) ? NOT_A_NUMBER : number;
}

// A record's line as the vertex check reads it: from grid vertex (x, z), `count` vertices
// east when along x, south otherwise. Not placed when its origin is no grid vertex (the
// record is refused at its turn).
struct RecordLine {
    bool placed = false;
    bool along_x = false;
    std::int64_t x = 0, z = 0;
    std::int64_t count = 0;
    bool crowded = false;  // it shares more than an end with another record on its line
};

// Which of the records' vertices may lie on another record. Records meet at their ends in a
// valid package, but any record's vertex lies on another only if that one runs along the
// same line over it (then both are crowded) or crosses it: a vertex inside a line along x
// may meet a line along z only in a column where such a line runs, and the other way round.
// Every other vertex is a record's own, and the table need not hold it.
class SharedVertices {
public:
    SharedVertices(const contracts::JsonArray& edges, const std::vector<geometry::BoundaryLines>& lines, double step) {
        records_.resize(edges.size());
        for (std::size_t r = 0; r < edges.size(); ++r) {
            const Json& origin = edges[r].at("origin_m");
            const Json& axis = edges[r].at("axis");
            RecordLine& line = records_[r];
            line.count = static_cast<std::int64_t>(lines[r].heights_m.size());
            std::int64_t x = 0, z = 0;
            if (!origin.is_array() || origin.as_array().size() != 2 || !axis.is_string() ||
                !placed_index(origin[0], step, x) || !placed_index(origin[1], step, z))
                continue;
            line = {true, axis.as_string() == "x", x, z, line.count, false};
            (line.along_x ? rows_ : columns_).push_back(line.along_x ? z : x);
        }
        for (std::vector<std::int64_t>* set : {&rows_, &columns_}) {
            std::sort(set->begin(), set->end());
            set->erase(std::unique(set->begin(), set->end()), set->end());
        }
        mark_crowded();
    }

    // Whether vertex i of record r must go into the table.
    bool may_share(std::size_t r, std::int64_t i) const {
        const RecordLine& line = records_[r];
        if (!line.placed || line.crowded || i == 0 || i + 1 == line.count) return true;
        return line.along_x ? std::binary_search(columns_.begin(), columns_.end(), line.x + i)
                            : std::binary_search(rows_.begin(), rows_.end(), line.z + i);
    }

    // The vertices to expect in the table: each record's ends, more where lines cross.
    std::size_t expected() const { return 2 * records_.size(); }

private:
    // grid_index without its refusal.
    static bool placed_index(const Json& position, double step, std::int64_t& index) {
        if (!position.is_number()) return false;
        const double value = std::nearbyint(position.as_number() / step);
        if (!(std::fabs(value) < 4611686018427387904.0)) return false;
        index = static_cast<std::int64_t>(value);
        return true;
    }

    // Records on one line, by their first vertex: one that starts before an earlier one ends
    // shares more than an end with it, and every record of that line is crowded.
    void mark_crowded() {
        std::vector<std::size_t> order;
        for (std::size_t r = 0; r < records_.size(); ++r)
            if (records_[r].placed && records_[r].count > 0) order.push_back(r);
        const auto line_of = [&](const RecordLine& l) { return std::pair(l.along_x, l.along_x ? l.z : l.x); };
        const auto start = [](const RecordLine& l) { return l.along_x ? l.x : l.z; };
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const RecordLine &p = records_[a], &q = records_[b];
            return std::pair(line_of(p), start(p)) < std::pair(line_of(q), start(q));
        });
        for (std::size_t first = 0; first < order.size();) {
            std::size_t last = first;
            bool crowded = false;
            std::int64_t reach = start(records_[order[first]]) + records_[order[first]].count - 1;
            while (last + 1 < order.size() && line_of(records_[order[last + 1]]) == line_of(records_[order[first]])) {
                const RecordLine& next = records_[order[++last]];
                crowded = crowded || start(next) < reach;
                reach = std::max(reach, start(next) + next.count - 1);
            }
            for (std::size_t k = first; k <= last; ++k) records_[order[k]].crowded = crowded;
            first = last + 1;
        }
    }

    std::vector<RecordLine> records_;
    std::vector<std::int64_t> rows_;     // the rows that lines along x run in
    std::vector<std::int64_t> columns_;  // the columns that lines along z run in
};

// The expected neighbour or boundary entry of a descriptor map under a side.
bool names(const Json& map, Side side, const Json& expected) {
    const Json* value = map.find(geometry::side_name(side));
    return value && *value == expected;
}

}  // namespace

geometry::BoundaryLines boundary_lines(const Json& record) {
    geometry::BoundaryLines lines;
    for (const Json& height : record.at("heights_m").as_array()) lines.heights_m.push_back(line_number(height));
    for (const Json& normal : record.at("normals").as_array()) {
        const bool three = normal.is_array() && normal.as_array().size() == 3;
        for (std::size_t k = 0; k < 3; ++k) lines.normals.push_back(three ? line_number(normal[k]) : NOT_A_NUMBER);
    }
    return lines;
}

void validate_boundaries(const contracts::JsonArray& edges, const PatchMap& patches, const HeightMap& heights,
                         const Json& spacing) {
    std::vector<geometry::BoundaryLines> lines;
    lines.reserve(edges.size());
    for (const Json& record : edges) lines.push_back(boundary_lines(record));
    validate_boundaries(edges, lines, patches, heights, spacing);
}

void validate_boundaries(const contracts::JsonArray& edges, const std::vector<geometry::BoundaryLines>& lines,
                         const PatchMap& patches, const HeightMap& heights, const Json& spacing) {
    const double step = spacing.as_number();
    std::set<std::string, std::less<>> identifiers;
    std::set<std::pair<std::string, Side>> members_seen;
    // Most vertices of a record are its own; the table holds those that may be shared.
    const SharedVertices shared(edges, lines, step);
    contracts::VertexTable<VertexValue> vertices(shared.expected());

    for (std::size_t r = 0; r < edges.size(); ++r) {
        const Json& record = edges[r];
        const std::vector<double>& heights_m = lines[r].heights_m;
        const std::vector<double>& normals = lines[r].normals;
        const Json& id = record.at("id");
        require(identifiers.insert(id.as_string()).second, "Duplicate shared boundary ID");

        const contracts::JsonArray& members = record.at("members").as_array();
        const std::optional<Side> first_side = geometry::parse_side(members[0].at("side").as_string());
        const std::optional<Side> second_side = geometry::parse_side(members[1].at("side").as_string());
        require(first_side && second_side && *first_side == geometry::OPPOSITE[*second_side] &&
                    members[0].at("patch_id") != members[1].at("patch_id"),
                "Boundary must connect opposite sides of distinct patches");
        require(record.at("owner_patch_id") == members[0].at("patch_id"), "Boundary owner is not first member");
        require(record.at("spacing_m") == spacing, "Boundary spacing differs from world");
        require(3 * heights_m.size() == normals.size(), "Boundary height/normal counts differ");

        const Json& origin = record.at("origin_m");
        const Json& axis = record.at("axis");
        for (std::size_t m = 0; m < 2; ++m) {
            const Json& member = members[m];
            const Json& other = members[1 - m];
            const Side side = m == 0 ? *first_side : *second_side;
            const std::string& patch_id = member.at("patch_id").as_string();

            const auto patch = patches.find(patch_id);
            require(patch != patches.end() && members_seen.emplace(patch_id, side).second,
                    "Invalid or repeated boundary member");
            const Json& descriptor = *patch->second;

            require(names(descriptor.at("boundaries"), side, id) &&
                        names(descriptor.at("neighbours"), side, other.at("patch_id")),
                    "Boundary/patch reciprocal references disagree");

            require(edge_equals(*heights.at(patch_id), side, heights_m),
                    "Boundary elevations differ from terrain samples");

            const Json& bounds = descriptor.at("bounds_m");
            const Json& x = bounds.at(side == Side::east ? "max_x" : "min_x");
            const Json& z = bounds.at(side == Side::south ? "max_z" : "min_z");
            const bool along_x = side == Side::north || side == Side::south;
            require(origin[0] == x && origin[1] == z && axis == Json(along_x ? "x" : "z"),
                    "Boundary coordinates disagree with patch");
        }

        const std::int64_t gx = grid_index(origin[0].as_number(), step);
        const std::int64_t gz = grid_index(origin[1].as_number(), step);
        const bool along_x = axis.as_string() == "x";
        for (std::size_t i = 0; i < heights_m.size(); ++i) {
            const double* normal = &normals[3 * i];
            require(unit_and_upward(normal), "Boundary normal must be unit and upward");
            const std::int64_t offset = static_cast<std::int64_t>(i);
            if (!shared.may_share(r, offset)) continue;
            const VertexValue value{&heights_m[i], normal};
            const auto [entry, inserted] = along_x ? vertices.try_emplace(gx + offset, gz, value)
                                                   : vertices.try_emplace(gx, gz + offset, value);
            if (!inserted)
                require(*entry->height == *value.height && entry->normal[0] == normal[0] &&
                            entry->normal[1] == normal[1] && entry->normal[2] == normal[2],
                        "Intersecting shared boundaries disagree");
        }
    }

    std::size_t declared = 0;
    for (const auto& [patch_id, descriptor] : patches) declared += descriptor->at("boundaries").as_object().size();
    // Every member seen was named by its patch (the reciprocal check), so equal counts mean
    // equal sets.
    require(declared == members_seen.size(), "Missing shared boundary records");
}

}  // namespace veldrane::validation
