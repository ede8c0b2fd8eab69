// One record per edge shared by two lattice neighbours, owned by the west or north patch,
// with the edge's heights and upward unit normals; fills every patch's neighbour and
// boundary maps.
#pragma once

#include <vector>

#include "contracts/json.hpp"
#include "geometry/patch.hpp"

namespace veldrane::geometry {

// patches in patch order, reconciled; spacing as read (its number kind carries into
// origin_m and spacing_m). Records come by owner in patch order, east before south.
// Raises "Boundary coordinate mismatch" or "Boundary height mismatch".
contracts::JsonArray shared_boundaries(std::vector<Patch>& patches, const contracts::Json& spacing);

// The upward unit normal (-dx, 1, -dz) / sqrt(dx*dx + 1 + dz*dz) as three floats.
contracts::Json surface_normal(double dx, double dz);

}  // namespace veldrane::geometry
