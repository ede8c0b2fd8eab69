// Where a patch lies in metres. Every position is one integer grid index times the
// spacing, so the same vertex gives the same number, and integer spacing gives integers.
#pragma once

#include <cstdint>

#include "contracts/json.hpp"

namespace veldrane::geometry {

// grid_index * spacing: the metres of one grid line.
contracts::Json metres(std::int64_t grid_index, const contracts::Json& spacing);

// [grid_x * spacing, grid_z * spacing].
contracts::Json origin_m(std::int64_t grid_x, std::int64_t grid_z, const contracts::Json& spacing);

// {min_x, min_z, max_x, max_z} of a patch of nx by nz samples at (grid_x, grid_z).
contracts::Json bounds(std::int64_t grid_x, std::int64_t grid_z, std::int64_t nx, std::int64_t nz,
                       const contracts::Json& spacing);

}  // namespace veldrane::geometry
