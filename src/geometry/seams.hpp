// Seam reconciliation: the first value seen at a grid vertex becomes canonical, and every
// later patch that holds the vertex must be close to it and takes it over exactly.
#pragma once

#include <vector>

#include "geometry/patch.hpp"

namespace veldrane::geometry {

// |value - canonical| <= 1e-09 + 1e-12 * |canonical|; an infinity is close only to itself
// and a NaN to nothing.
bool close_to_canonical(double value, double canonical);

// Visits the patches by kind rank, then lattice row and column, sides in SIDES order,
// edge positions upwards; rewrites heights, dx and dz of strips and corner patches in
// place. Raises "Incompatible seam at grid vertex (x, z)".
void reconcile_seams(std::vector<Patch>& patches);

}  // namespace veldrane::geometry
