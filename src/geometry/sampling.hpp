// The terrain surface between samples: two flat triangles per cell, divided from the
// northwest to the southeast corner.
#pragma once

#include "contracts/grid.hpp"

namespace veldrane::geometry {

// Height at (x, z) metres from the grid's northwest sample; grid at least 2 by 2.
// Raises "Terrain query outside patch" for a non-finite point or one further outside
// than max(1e-09, 1e-12 * max(width, depth)); points within that are clamped onto the edge.
double sample_height(const contracts::Grid& heights, double spacing, double x, double z);

// Slope of the grid's steepest triangle in degrees; heights finite, grid at least 2 by 2.
double triangle_max_slope(const contracts::Grid& heights, double spacing);

}  // namespace veldrane::geometry
