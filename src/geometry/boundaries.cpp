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

// The length is at least 1, so the division never meets zero. For dx = 0.75 and dz = 0 the length
// is 1.25 and the normal is (-0.6, 0.8, -0.0).
void surface_normal(double dx, double dz, double* out) {
    const double length = std::sqrt(dx * dx + 1.0 + dz * dz);
    // Negating a positive zero derivative gives -0.0, which is kept as written.
    out[0] = -dx / length;
    out[1] = 1.0 / length;
    out[2] = -dz / length;
}

// Goes through the overload above, so the JSON values and the flat ones are the same doubles.
Json surface_normal(double dx, double dz) {
    double normal[3];
    surface_normal(dx, dz, normal);
    return JsonArray{Json(normal[0]), Json(normal[1]), Json(normal[2])};
}

namespace {

// One way to step from an owner to its neighbour on the lattice, with the owner's side that the
// step crosses.
struct Direction {
    Side side;
    std::int64_t row_step;
    std::int64_t column_step;
    const char* axis;  // the axis the boundary's vertices run along
};

// East and south are enough: each shared edge is then met once, from its west or north patch.
// Adding west or north would record the same edge twice. An east edge runs along z, a south edge
// along x.
constexpr Direction DIRECTIONS[] = {{Side::east, 0, 1, "z"}, {Side::south, 1, 0, "x"}};

Json member(const Patch& patch, Side side) {
    return JsonObject{{"patch_id", patch.identifier}, {"side", side_name(side)}};
}

}  // namespace

// Besides returning the records, this writes into the patches' neighbour and boundary maps. A
// mismatch raises partway, with the maps of edges already handled filled in.
BoundaryRecords boundary_records(std::vector<Patch>& patches, const Json& spacing) {
    std::map<std::pair<std::int64_t, std::int64_t>, Patch*> at_cell;
    // The map is completed before any edge is handled, since a neighbour may come later in patch
    // order than its owner. It holds pointers into `patches`, so the vector must not grow or be
    // reordered while they are in use.
    for (Patch& patch : patches) at_cell[{patch.lattice_row, patch.lattice_column}] = &patch;

    BoundaryRecords result;
    for (Patch& owner : patches) {
        for (const Direction& direction : DIRECTIONS) {
            const auto found = at_cell.find(
                {owner.lattice_row + direction.row_step, owner.lattice_column + direction.column_step});
            // No patch in that cell means the side is not shared: it gets no record and no map
            // entry.
            if (found == at_cell.end()) continue;
            Patch& neighbour = *found->second;
            const Side side = direction.side;
            const Side other = OPPOSITE[side];
            const std::string id = owner.identifier + ":" + std::string(side_name(side));

            const std::vector<GridVertex> keys = owner.edge_coordinates(side);
            // Checked before the heights are paired, so that index i means the same grid vertex on
            // both edges.
            contracts::require(keys == neighbour.edge_coordinates(other), "Boundary coordinate mismatch");

            const ConstEdgeView heights = edge(std::as_const(*owner.heights), side);
            const ConstEdgeView across = edge(std::as_const(*neighbour.heights), other);
            const ConstEdgeView dx = edge(std::as_const(*owner.dx), side);
            const ConstEdgeView dz = edge(std::as_const(*owner.dz), side);
            BoundaryLines lines;
            lines.heights_m.resize(heights.size());
            // Vertex i owns the three doubles starting at 3 * i.
            lines.normals.resize(3 * heights.size());
            for (std::size_t i = 0; i < heights.size(); ++i) {
                // Exact equality with no tolerance: the patches must already be reconciled, and a
                // NaN on either side fails too.
                contracts::require(heights[i] == across[i], "Boundary height mismatch");
                lines.heights_m[i] = heights[i];
                surface_normal(dx[i], dz[i], &lines.normals[3 * i]);
            }

            result.records.emplace_back(JsonObject{
                {"id", id},
                {"owner_patch_id", owner.identifier},
                {"members", JsonArray{member(owner, side), member(neighbour, other)}},
                {"origin_m", origin_m(keys.front().x, keys.front().z, spacing)},
                {"axis", direction.axis},
                {"spacing_m", spacing},
                {"heights_m", JsonArray{}},
                {"normals", JsonArray{}},
            });
            // Pushed once per record, right after it, so records[r] and lines[r] always describe
            // the same edge.
            result.lines.push_back(std::move(lines));

            // Both patches are updated here because the neighbour never visits this edge itself.
            // They share one boundary id, named after the owner.
            owner.neighbours[side] = neighbour.identifier;
            neighbour.neighbours[other] = owner.identifier;
            owner.boundaries[side] = id;
            neighbour.boundaries[other] = id;
        }
    }
    return result;
}

// Fills the patches' maps as well, through boundary_records, then turns each flat line into JSON
// arrays.
JsonArray shared_boundaries(std::vector<Patch>& patches, const Json& spacing) {
    BoundaryRecords flat = boundary_records(patches, spacing);
    for (std::size_t r = 0; r < flat.records.size(); ++r) {
        const BoundaryLines& lines = flat.lines[r];
        JsonArray heights_m(lines.heights_m.begin(), lines.heights_m.end());
        JsonArray normals;
        normals.reserve(lines.heights_m.size());
        // Steps three doubles at a time, regrouping them per vertex: vertex 2 takes entries 6, 7
        // and 8.
        for (std::size_t i = 0; i < lines.normals.size(); i += 3)
            normals.emplace_back(JsonArray{lines.normals[i], lines.normals[i + 1], lines.normals[i + 2]});
        contracts::JsonObject& record = flat.records[r].as_object();
        record.set("heights_m", std::move(heights_m));
        record.set("normals", std::move(normals));
    }
    // The explicit move is needed because a member of a local is not moved implicitly on return;
    // without it the whole array would be copied.
    return std::move(flat.records);
}

}  // namespace veldrane::geometry
