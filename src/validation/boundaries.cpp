// Shared boundaries are checked record by record, in file order: identity and members
// first, then the record against each member's descriptor and heights, then the normals
// and the vertices it shares with records already seen. Numbers read from different files
// compare exactly: the compiler writes the same doubles into all of them.
#include "validation/boundaries.hpp"

#include <cmath>
#include <cstdint>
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

struct VertexValue {
    const Json* height;
    const Json* normal;
};

// A grid index from a position, rounded half to even under the default rounding mode.
std::int64_t grid_index(double position, double spacing) {
    const double index = std::nearbyint(position / spacing);
    // Positions that passed the coordinate check lie on the world grid; anything beyond the
    // integer range cannot be a vertex of it.
    require(std::fabs(index) < 4611686018427387904.0, "Boundary coordinates disagree with patch");
    return static_cast<std::int64_t>(index);
}

// A length L with |L - 1| <= max(1e-09 * max(L, 1), 1e-12) and an upward y component.
bool unit_and_upward(const Json& normal) {
    const contracts::JsonArray& n = normal.as_array();
    if (n.size() != 3 || !n[0].is_number() || !n[1].is_number() || !n[2].is_number()) return false;
    const double x = n[0].as_number(), y = n[1].as_number(), z = n[2].as_number();
    return y > 0.0 && close(std::sqrt(x * x + y * y + z * z), 1.0, 1e-09, 1e-12);
}

bool edge_equals(const contracts::Grid& grid, Side side, const contracts::JsonArray& heights) {
    const geometry::ConstEdgeView line = geometry::edge(grid, side);
    if (line.size() != heights.size()) return false;
    for (std::size_t i = 0; i < line.size(); ++i)
        if (!(heights[i] == Json(line[i]))) return false;
    return true;
}

// The expected neighbour or boundary entry of a descriptor map under a side.
bool names(const Json& map, Side side, const Json& expected) {
    const Json* value = map.find(geometry::side_name(side));
    return value && *value == expected;
}

}  // namespace

void validate_boundaries(const contracts::JsonArray& edges, const PatchMap& patches, const HeightMap& heights,
                         const Json& spacing) {
    const double step = spacing.as_number();
    std::set<std::string, std::less<>> identifiers;
    std::set<std::pair<std::string, Side>> members_seen;
    std::size_t vertex_count = 0;
    for (const Json& record : edges) vertex_count += record.at("heights_m").as_array().size();
    // Most vertices of a record are its own; records meet at their ends.
    contracts::VertexTable<VertexValue> vertices(vertex_count);

    for (const Json& record : edges) {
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

        const contracts::JsonArray& heights_m = record.at("heights_m").as_array();
        const contracts::JsonArray& normals = record.at("normals").as_array();
        require(heights_m.size() == normals.size(), "Boundary height/normal counts differ");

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
            require(unit_and_upward(normals[i]), "Boundary normal must be unit and upward");
            const std::int64_t offset = static_cast<std::int64_t>(i);
            const VertexValue value{&heights_m[i], &normals[i]};
            const auto [entry, inserted] = along_x ? vertices.try_emplace(gx + offset, gz, value)
                                                   : vertices.try_emplace(gx, gz + offset, value);
            if (!inserted)
                require(*entry->height == *value.height && *entry->normal == *value.normal,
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
