// The statistics record of one patch and the terrain warnings it gives. The validator
// recomputes the record with this same function and requires bit-identical values.
#pragma once

#include <string>
#include <vector>

#include "contracts/json.hpp"
#include "geometry/patch.hpp"

namespace veldrane::compiler {

// Overshoot warnings start above this many metres.
inline constexpr double OVERSHOOT_TOLERANCE_M = 1e-09;

// Reads only the patch's identifier, kind, lattice row and heights (finite, at least
// 2 by 2). Record: patch_id, minimum_elevation_m, maximum_elevation_m,
// maximum_triangle_slope_degrees, overshoot_m, the four numbers always floats.
contracts::Json patch_statistics(const geometry::Patch& patch, double spacing);

// The record's slope warning (slope above the threshold) and then its overshoot warning.
std::vector<std::string> terrain_warnings(const contracts::Json& record,
                                          const contracts::Json& steep_slope_degrees);

}  // namespace veldrane::compiler
