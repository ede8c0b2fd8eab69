// Crossings in grid units: a segment from (x0, z0) to (x1, z1) meets grid line x = k, grid
// line z = k and diagonal x - z = k (the diagonal of every cell on it) at parameters found
// from whole numbers k between its ends; the pieces between consecutive parameters each lie
// inside one triangle, where the surface is flat.
#include "export/drape.hpp"

#include <algorithm>
#include <cmath>

namespace veldrane::exporter {

namespace {

// Parameters in (0, 1) where a + t (b - a) is a whole number.
void crossings(double a, double b, std::vector<double>& out) {
    if (a == b) return;
    const double low = std::min(a, b), high = std::max(a, b);
    for (double k = std::floor(low) + 1.0; k < high; k += 1.0) out.push_back((k - a) / (b - a));
}

}  // namespace

std::vector<DrapedPoint> drape(const WorldGrid& grid, const std::vector<Point>& line) {
    const double spacing = grid.spacing_m();
    std::vector<DrapedPoint> result;
    const auto add = [&](double x_m, double z_m) {
        if (!result.empty() && result.back().x_m == x_m && result.back().z_m == z_m) return;
        result.push_back({x_m, grid.surface_height(x_m, z_m), z_m});
    };
    std::vector<double> steps;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const Point& to = line[i];
        if (i > 0) {
            const Point& from = line[i - 1];
            const double x0 = from.x_m / spacing, z0 = from.z_m / spacing;
            const double x1 = to.x_m / spacing, z1 = to.z_m / spacing;
            steps.clear();
            crossings(x0, x1, steps);
            crossings(z0, z1, steps);
            crossings(x0 - z0, x1 - z1, steps);
            std::sort(steps.begin(), steps.end());
            const double dx = to.x_m - from.x_m, dz = to.z_m - from.z_m;
            double last = 0.0;
            for (const double t : steps) {
                // A vertex is met by several lines at once: one point for all of them; and
                // a crossing within rounding of either end is that end.
                if (t - last < 1e-12 || t > 1.0 - 1e-12) continue;
                add(from.x_m + t * dx, from.z_m + t * dz);
                last = t;
            }
        }
        add(to.x_m, to.z_m);
    }
    return result;
}

}  // namespace veldrane::exporter
