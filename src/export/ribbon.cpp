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

// Per point of the line, the offset from the centreline to the left edge over half the width.
std::vector<Point> point_sides(const std::vector<Point>& line) {
    const std::size_t n = line.size();
    std::vector<Point> incoming(n), outgoing(n), sides(n);
    if (n < 2) return sides;
    std::vector<char> has_in(n, 0), has_out(n, 0);
    const auto same = [&](std::size_t a, std::size_t b) { return line[a].x_m == line[b].x_m && line[a].z_m == line[b].z_m; };
    // A repeated point is not draped: only the first of a run needs its sides, which come
    // from the point before it and the first point after the run.
    for (std::size_t i = 1; i < n; ++i) has_in[i] = left_normal(line[i - 1], line[i], incoming[i]);
    for (std::size_t i = n - 1, after = n; i-- > 0;) {
        if (!same(i, i + 1)) after = i + 1;
        if (after < n) has_out[i] = left_normal(line[i], line[after], outgoing[i]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!has_in[i] && !has_out[i]) continue;
        if (!has_in[i] || !has_out[i]) {
            sides[i] = has_in[i] ? incoming[i] : outgoing[i];
            continue;
        }
        const double sx = incoming[i].x_m + outgoing[i].x_m, sz = incoming[i].z_m + outgoing[i].z_m;
        const double length = std::hypot(sx, sz);
        if (length < 1e-9) {  // the line turns back on itself
            sides[i] = incoming[i];
            continue;
        }
        const Point bisector{sx / length, sz / length};
        const double cosine = bisector.x_m * incoming[i].x_m + bisector.z_m * incoming[i].z_m;
        const double reach = cosine > 1.0 / RIBBON_MITER_LIMIT ? 1.0 / cosine : RIBBON_MITER_LIMIT;
        sides[i] = {bisector.x_m * reach, bisector.z_m * reach};
    }
    return sides;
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
    const std::vector<Point> sides = point_sides(line.points);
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
            side = sides[place.to];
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
