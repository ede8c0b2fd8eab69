// A patch's heightfield document turned into its height grid, checked against the patch
// descriptor that names it.
#pragma once

#include "contracts/grid.hpp"
#include "contracts/json.hpp"

namespace veldrane::validation {

// document: the heightfield, checked by the world schema; patch: its descriptor; spacing:
// the world's spacing_m. The grid has point_count_z rows of point_count_x finite values,
// at least 2 by 2, and the patch's bounds agree with its origin and sample counts.
contracts::Grid heightfield_grid(const contracts::Json& document, const contracts::Json& patch,
                                 const contracts::Json& spacing);

// The checks of a heightfield read by the canonical reader, whose grid has the document's
// shape and finite values by construction: identity, spacing and bounds.
// members: the document without its heights.
void check_heightfield(const contracts::Json& members, const contracts::Grid& heights, const contracts::Json& patch,
                       const contracts::Json& spacing);

// |p - q| <= max(relative * max(|p|, |q|), absolute), for finite p and q; an infinite or
// NaN operand is close to nothing. relative < 1, so finite magnitudes cannot overflow the test.
bool close(double p, double q, double relative, double absolute);

}  // namespace veldrane::validation
