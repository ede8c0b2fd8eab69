// Shared boundary records. Normals come from the owner's derivatives alone: reconciliation
// made them identical in every patch at a shared vertex, so records meeting at a vertex
// carry the same normal there.
#include "geometry/boundaries.hpp"

#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "contracts/error.hpp"
#include "geometry/placement.hpp"

namespace veldrane::geometry {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

Json surface_normal(double dx, double dz) {
    const double length = std::sqrt(dx * dx + 1.0 + dz * dz);
    // Negating a positive zero derivative gives -0.0, which is kept as written.
    return JsonArray{Json(-dx / length), Json(1.0 / length), Json(-dz / length)};
}

namespace {

struct Direction {
    Side side;
    std::int64_t row_step;
    std::int64_t column_step;
    const char* axis;  // the axis the boundary's vertices run along
};

constexpr Direction DIRECTIONS[] = {{Side::east, 0, 1, "z"}, {Side::south, 1, 0, "x"}};

Json member(const Patch& patch, Side side) {
    return JsonObject{{"patch_id", patch.identifier}, {"side", side_name(side)}};
}

}  // namespace

JsonArray shared_boundaries(std::vector<Patch>& patches, const Json& spacing) {
    std::map<std::pair<std::int64_t, std::int64_t>, Patch*> at_cell;
    for (Patch& patch : patches) at_cell[{patch.lattice_row, patch.lattice_column}] = &patch;

    JsonArray records;
    for (Patch& owner : patches) {
        for (const Direction& direction : DIRECTIONS) {
            const auto found = at_cell.find(
                {owner.lattice_row + direction.row_step, owner.lattice_column + direction.column_step});
            if (found == at_cell.end()) continue;
            Patch& neighbour = *found->second;
            const Side side = direction.side;
            const Side other = OPPOSITE[side];
            const std::string id = owner.identifier + ":" + std::string(side_name(side));

            const std::vector<GridVertex> keys = owner.edge_coordinates(side);
            contracts::require(keys == neighbour.edge_coordinates(other), "Boundary coordinate mismatch");

            const ConstEdgeView heights = edge(std::as_const(*owner.heights), side);
            const ConstEdgeView across = edge(std::as_const(*neighbour.heights), other);
            const ConstEdgeView dx = edge(std::as_const(*owner.dx), side);
            const ConstEdgeView dz = edge(std::as_const(*owner.dz), side);
            JsonArray heights_m;
            JsonArray normals;
            heights_m.reserve(heights.size());
            normals.reserve(heights.size());
            for (std::size_t i = 0; i < heights.size(); ++i) {
                contracts::require(heights[i] == across[i], "Boundary height mismatch");
                heights_m.emplace_back(heights[i]);
                normals.push_back(surface_normal(dx[i], dz[i]));
            }

            JsonObject record{
                {"id", id},
                {"owner_patch_id", owner.identifier},
                {"members", JsonArray{member(owner, side), member(neighbour, other)}},
                {"origin_m", origin_m(keys.front().x, keys.front().z, spacing)},
                {"axis", direction.axis},
                {"spacing_m", spacing},
            };
            // Set apart from the list above, whose members are copied: the long lines are moved in.
            record.set("heights_m", std::move(heights_m));
            record.set("normals", std::move(normals));
            records.emplace_back(std::move(record));

            owner.neighbours[side] = neighbour.identifier;
            neighbour.neighbours[other] = owner.identifier;
            owner.boundaries[side] = id;
            neighbour.boundaries[other] = id;
        }
    }
    return records;
}

}  // namespace veldrane::geometry
