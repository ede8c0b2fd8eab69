// The whole patch lattice of a layout, with every shared grid vertex reconciled to one
// exact height and pair of first derivatives.
#pragma once

#include <cstdint>
#include <vector>

#include "bundle/bundle.hpp"
#include "geometry/patch.hpp"

namespace veldrane::geometry {

// Bundles cover the layout rectangle once each, in any order, all of one shape. Returns
// the patches in patch order (lattice row, then column) with empty neighbour and boundary
// maps. Raises "Incompatible seam at grid vertex (x, z)". Bundle grids stay unchanged.
std::vector<Patch> build_patches(const std::vector<bundle::Bundle>& bundles, double spacing,
                                 std::int64_t gap_cells);

}  // namespace veldrane::geometry
