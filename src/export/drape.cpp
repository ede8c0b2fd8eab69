// Crossings in grid units: a segment from (x0, z0) to (x1, z1) meets grid line x = k, grid
// line z = k and diagonal x - z = k (the diagonal of every cell on it) at parameters found
// from whole numbers k between its ends; the pieces between consecutive parameters each lie
// inside one triangle, where the surface is flat. The cost of a line counts those whole
// numbers without visiting them, so a line that would be draped to billions of points is
// refused in the time it takes to read its points.
#include "export/drape.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "contracts/error.hpp"
#include "contracts/interrupt.hpp"

namespace veldrane::exporter {

namespace {

// Parameters in (0, 1) where a + t (b - a) is a whole number.
void crossings(double a, double b, std::vector<double>& out) {
    if (a == b) return;
    const double low = std::min(a, b), high = std::max(a, b);
    for (double k = std::floor(low) + 1.0; k < high; k += 1.0) out.push_back((k - a) / (b - a));
}

// How many parameters crossings() gives: the whole numbers k with floor(low) < k < high.
double crossing_count(double a, double b) {
    if (a == b) return 0.0;
    const double low = std::min(a, b), high = std::max(a, b);
    return std::max(0.0, std::ceil(high) - std::floor(low) - 1.0);
}

}  // namespace

void drape(const WorldGrid& grid, const std::vector<Point>& line, const DrapeVisit& visit) {
    const double spacing = grid.spacing_m();
    bool any = false;
    double last_x = 0.0, last_z = 0.0;
    const auto add = [&](double x_m, double z_m, DrapedPlace place) {
        if (any && last_x == x_m && last_z == z_m) return;
        any = true;
        last_x = x_m;
        last_z = z_m;
        visit({x_m, grid.surface_height(x_m, z_m), z_m}, place);
    };
    std::vector<double> steps;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const Point& to = line[i];
        if (i > 0) {
            contracts::check_interrupt();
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
                add(from.x_m + t * dx, from.z_m + t * dz, {i, false});
                last = t;
            }
        }
        add(to.x_m, to.z_m, {i, true});
    }
}

std::vector<DrapedPoint> drape(const WorldGrid& grid, const std::vector<Point>& line) {
    std::vector<DrapedPoint> result;
    drape(grid, line, [&](const DrapedPoint& point, DrapedPlace) { result.push_back(point); });
    return result;
}

std::uint64_t line_cost(double spacing_m, const std::vector<Point>& line) {
    double cost = static_cast<double>(line.size());
    for (std::size_t i = 1; i < line.size(); ++i) {
        const double x0 = line[i - 1].x_m / spacing_m, z0 = line[i - 1].z_m / spacing_m;
        const double x1 = line[i].x_m / spacing_m, z1 = line[i].z_m / spacing_m;
        cost += crossing_count(x0, x1) + crossing_count(z0, z1) + crossing_count(x0 - z0, x1 - z1);
    }
    // Whole numbers in a double are exact far beyond any limit this is held to.
    return cost >= 0x1p63 ? UINT64_MAX : static_cast<std::uint64_t>(cost);
}

std::uint64_t require_line_budget(double spacing_m, const Scenery& scenery) {
    std::uint64_t total = 0;
    for (const SceneryLine& line : scenery.lines) total += std::min(line_cost(spacing_m, line.points), UINT64_MAX - total);
    contracts::require(total <= MAX_DRAPED_POINTS, [&] {
        return "The roads and hedgerows would be draped to " + std::to_string(total) +
               " points, more than the export's limit of " + std::to_string(MAX_DRAPED_POINTS);
    });
    return total;
}

}  // namespace veldrane::exporter
