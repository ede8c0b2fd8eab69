// The terrain surface between samples: two flat triangles per cell, divided from the
// northwest to the southeast corner.
#pragma once

#include <cstddef>

#include "contracts/grid.hpp"

namespace veldrane::geometry {

// Height at (x, z) metres from the grid's northwest sample; grid at least 2 by 2.
// Raises "Terrain query outside patch" for a non-finite point or one further outside
// than max(1e-09, 1e-12 * max(width, depth)); points within that are clamped onto the edge.
double sample_height(const contracts::Grid& heights, double spacing, double x, double z);

// Slope of the grid's steepest triangle in degrees; heights finite, grid at least 2 by 2.
double triangle_max_slope(const contracts::Grid& heights, double spacing);

// triangle_max_slope over a grid given a row at a time, north first: the same result.
class SteepestTriangle {
public:
    // The cells between two neighbouring rows of `columns` finite heights (at least 2).
    void add_cells(const double* north, const double* south, std::size_t columns);
    double degrees(double spacing) const;

private:
    // The largest hypotenuse of the triangles' rises so far, and the sum of squares below
    // which a pair cannot beat it.
    double steepest_ = 0.0;
    double threshold_ = 0.0;
};

}  // namespace veldrane::geometry
