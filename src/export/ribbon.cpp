// A rung's direction comes from the line's own points, not from the draped points, which may
// lie a rounding error apart: a crossing takes the left normal of its piece, a point of the
// line the bisector of the normals of the pieces on either side of it (repeated points
// skipped). With x east and z south, the left of a direction (dx, dz) seen from above is
// (dz, -dx).
#include "export/ribbon.hpp"

#include <algorithm>
#include <cmath>

namespace veldrane::exporter {

namespace {

// The left normal of the piece from a to b, or nothing when they coincide.
bool left_normal(const Point& a, const Point& b, Point& normal) {
    const double dx = b.x_m - a.x_m, dz = b.z_m - a.z_m;
    const double length = std::hypot(dx, dz);
    if (length == 0.0) return false;
    normal = {dz / length, -dx / length};
    return true;
}

// The offset from the centreline to the left edge over half the width at point i of the
// line, the first of its run of repeats (the others are not draped): from the bisector of the
// piece that ends at it and the piece to the first point after the run.
Point point_side(const std::vector<Point>& line, std::size_t i) {
    Point incoming, outgoing;
    const bool has_in = i > 0 && left_normal(line[i - 1], line[i], incoming);
    std::size_t after = i + 1;
    while (after < line.size() && line[after].x_m == line[i].x_m && line[after].z_m == line[i].z_m) ++after;
    const bool has_out = after < line.size() && left_normal(line[i], line[after], outgoing);
    if (!has_in || !has_out) return has_in ? incoming : outgoing;
    const double sx = incoming.x_m + outgoing.x_m, sz = incoming.z_m + outgoing.z_m;
    const double length = std::hypot(sx, sz);
    if (length < 1e-9) return incoming;  // the line turns back on itself
    const Point bisector{sx / length, sz / length};
    const double cosine = bisector.x_m * incoming.x_m + bisector.z_m * incoming.z_m;
    const double reach = cosine > 1.0 / RIBBON_MITER_LIMIT ? 1.0 / cosine : RIBBON_MITER_LIMIT;
    return {bisector.x_m * reach, bisector.z_m * reach};
}

}  // namespace

double ribbon_width_m(const SceneryLine& line) {
    if (line.width_m && *line.width_m > 0.0) return std::min(*line.width_m, MAX_RIBBON_WIDTH_M);
    return line.kind == LineKind::road ? ROAD_WIDTH_M : HEDGEROW_WIDTH_M;
}

void trace_ribbon(const WorldGrid& grid, const SceneryLine& line, const std::function<void(const RibbonRung&)>& visit) {
    const double half = ribbon_width_m(line) / 2.0;
    const double east = static_cast<double>(grid.points_x() - 1) * grid.spacing_m();
    const double south = static_cast<double>(grid.points_z() - 1) * grid.spacing_m();
    std::size_t piece = 0;
    Point piece_side;
    const auto end = [&](const DrapedPoint& centre, double offset_x, double offset_z) {
        const double x = std::clamp(centre.x_m + offset_x, 0.0, east);
        const double z = std::clamp(centre.z_m + offset_z, 0.0, south);
        return DrapedPoint{x, grid.surface_height(x, z) + RIBBON_LIFT_M, z};
    };
    drape(grid, line.points, [&](const DrapedPoint& centre, DrapedPlace place) {
        Point side;
        if (place.at_point) {
            side = point_side(line.points, place.to);
        } else {
            if (place.to != piece) {
                piece = place.to;
                left_normal(line.points[piece - 1], line.points[piece], piece_side);
            }
            side = piece_side;
        }
        visit({centre, end(centre, side.x_m * half, side.z_m * half), end(centre, -side.x_m * half, -side.z_m * half)});
    });
}

}  // namespace veldrane::exporter
