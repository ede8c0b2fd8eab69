// Lines laid on the terrain's own triangles: a polyline gains a point wherever it crosses a
// grid line or a cell's northwest-southeast diagonal, so that each of its pieces lies in one
// triangle, and every point takes the surface height there. Lines are draped as they are
// written, a point at a time, and what a line may cost is known from its points alone.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "export/scenery.hpp"
#include "export/world_grid.hpp"

namespace veldrane::exporter {

struct DrapedPoint {
    double x_m = 0.0;
    double y_m = 0.0;
    double z_m = 0.0;
};

// The most draped points the roads and hedgerows of one export may cost, counted by
// line_cost: beyond it a world is refused before anything is draped (docs/export.md).
inline constexpr std::uint64_t MAX_DRAPED_POINTS = std::uint64_t{1} << 24;

// Where a draped point lies on its line: `to` is the index of the line's point that ends
// the piece it lies on, or of the point itself when `at_point`.
struct DrapedPlace {
    std::size_t to = 0;
    bool at_point = false;
};

using DrapeVisit = std::function<void(const DrapedPoint&, DrapedPlace)>;

// Shows the line's points and its crossings to `visit`, in order along the line, each at
// the surface height; a point that repeats the one before it is left out. Points must lie
// on the world. Holds nothing beyond the crossings of one piece.
void drape(const WorldGrid& grid, const std::vector<Point>& line, const DrapeVisit& visit);

// The same points gathered.
std::vector<DrapedPoint> drape(const WorldGrid& grid, const std::vector<Point>& line);

// What draping the line may cost: its points, and for each piece the grid lines along x and
// along z and the diagonals it crosses, each crossing counted once for every line it
// crosses there. At least the number of points drape gives; found from the points alone.
std::uint64_t line_cost(double spacing_m, const std::vector<Point>& line);

// The sum of line_cost over the scenery's lines; CompilerError when it passes
// MAX_DRAPED_POINTS.
std::uint64_t require_line_budget(double spacing_m, const Scenery& scenery);

}  // namespace veldrane::exporter
