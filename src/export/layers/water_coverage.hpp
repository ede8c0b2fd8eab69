// The water of each pixel: the area of its cell where the terrain lies below the level of the
// water region over it, the terrain taken as the package defines it between samples (two
// flat triangles a grid cell, divided from northwest to southeast).
#pragma once

#include <cstdint>
#include <vector>

#include "export/world.hpp"

namespace veldrane::exporter {

class WaterCoverage {
public:
    explicit WaterCoverage(const World& world);

    // Whether the world has no water region at all.
    bool empty() const { return levels_.empty(); }
    // The water area (pixel units: a whole cell is 1) of every pixel of the rows
    // [first_row, first_row + rows), row by row: out[(row - first_row) * points_x + column].
    void band_area(std::int64_t first_row, std::int64_t rows, double* out) const;

private:
    const WorldGrid& grid_;
    std::vector<double> levels_;  // per patch; NaN where no water region lies over it
};

// The area of the part of the square [a0, a1] x [b0, b1] of a grid cell (a east, b south,
// both 0 to 1 across the cell) where the cell's surface, with corner heights nw, ne, sw, se,
// lies below `level`.
double area_below(double nw, double ne, double sw, double se, double level, double a0, double a1, double b0, double b1);

}  // namespace veldrane::exporter
