// Lines laid on the terrain's own triangles: a polyline gains a point wherever it crosses a
// grid line or a cell's northwest-southeast diagonal, so that each of its pieces lies in one
// triangle, and every point takes the surface height there.
#pragma once

#include <vector>

#include "export/scenery.hpp"
#include "export/world_grid.hpp"

namespace veldrane::exporter {

struct DrapedPoint {
    double x_m = 0.0;
    double y_m = 0.0;
    double z_m = 0.0;
};

// The line's points and its crossings, in order along the line, each at the surface height;
// a point that repeats the one before it is left out. Points must lie on the world.
std::vector<DrapedPoint> drape(const WorldGrid& grid, const std::vector<Point>& line);

}  // namespace veldrane::exporter
