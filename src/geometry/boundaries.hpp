// One record per edge shared by two lattice neighbours, owned by the west or north patch,
// with the edge's heights and upward unit normals; fills every patch's neighbour and
// boundary maps.
#pragma once

#include <vector>

#include "contracts/json.hpp"
#include "geometry/patch.hpp"

namespace veldrane::geometry {

// The long lines of a boundary record, held flat instead of as a tree of numbers.
struct BoundaryLines {
    std::vector<double> heights_m;
    std::vector<double> normals;  // x, y and z of each vertex's normal in turn: three a height
};

// The records with "heights_m" and "normals" left empty, and their lines in the same order.
struct BoundaryRecords {
    contracts::JsonArray records;
    std::vector<BoundaryLines> lines;
};

// patches in patch order, reconciled; spacing as read (its number kind carries into
// origin_m and spacing_m). Records come by owner in patch order, east before south.
// Raises "Boundary coordinate mismatch" or "Boundary height mismatch".
BoundaryRecords boundary_records(std::vector<Patch>& patches, const contracts::Json& spacing);
// The same records whole, their lines as arrays of numbers.
contracts::JsonArray shared_boundaries(std::vector<Patch>& patches, const contracts::Json& spacing);

// The upward unit normal (-dx, 1, -dz) / sqrt(dx*dx + 1 + dz*dz), written at `out` as x, y, z.
void surface_normal(double dx, double dz, double* out);
// The same as three floats.
contracts::Json surface_normal(double dx, double dz);

}  // namespace veldrane::geometry
