// Height sampling and steepest slope on the two-triangle surface of each cell.
#include "geometry/sampling.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "contracts/error.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/lanes.hpp"

namespace veldrane::geometry {

using contracts::LANES;
using contracts::Lanes;
using contracts::load_lanes;

namespace {
// The one radians-to-degrees conversion; the validator recomputes slopes with it.
constexpr double DEGREES_PER_RADIAN = 180.0 / std::numbers::pi;

}  // namespace

double sample_height(const contracts::Grid& heights, double spacing, double x, double z) {
    const std::size_t nx = heights.columns();
    const std::size_t nz = heights.rows();
    const double width = static_cast<double>(nx - 1) * spacing;
    const double depth = static_cast<double>(nz - 1) * spacing;
    const double tolerance = std::max(1e-09, 1e-12 * std::max(width, depth));
    contracts::require(std::isfinite(x) && std::isfinite(z) && -tolerance <= x && x <= width + tolerance &&
                           -tolerance <= z && z <= depth + tolerance,
                       "Terrain query outside patch");
    x = std::min(width, std::max(0.0, x));
    z = std::min(depth, std::max(0.0, z));
    const double gx = x / spacing;
    const double gz = z / spacing;
    const std::size_t ix = std::min(static_cast<std::size_t>(std::floor(gx)), nx - 2);
    const std::size_t iz = std::min(static_cast<std::size_t>(std::floor(gz)), nz - 2);
    const double u = gx - static_cast<double>(ix);
    const double v = gz - static_cast<double>(iz);
    const double nw = heights(iz, ix);
    const double ne = heights(iz, ix + 1);
    const double sw = heights(iz + 1, ix);
    const double se = heights(iz + 1, ix + 1);
    // Left to right, as the surface is defined; the diagonal takes the north-east formula.
    if (v <= u) return nw + u * (ne - nw) + v * (se - ne);
    return nw + v * (sw - nw) + u * (se - sw);
}

// The largest hypot(a, b) over all pairs, bit for bit, calling hypot only for pairs that
// may beat the largest so far. a * a + b * b is within a few units in the last place of the
// true square (or infinite when it overflows), so a pair whose sum of squares lies below
// steepest^2 * (1 - 1e-12) has a hypotenuse below steepest; near the underflow range the
// screen is switched off. Four cells at once are passed over when none of their pairs may
// win: the same test with the same arithmetic, lane by lane.
void SteepestTriangle::add_cells(const double* north, const double* south, std::size_t columns) {
    const auto consider = [this](double a, double b) {
        if (a * a + b * b < threshold_ || (a == 0.0 && b == 0.0)) return;
        const double h = std::hypot(a, b);  // overflow-safe; decides
        if (h > steepest_) {
            steepest_ = h;
            threshold_ = h < 1e-140 ? 0.0 : h * h * (1.0 - 1e-12);
        }
    };
    const std::size_t cells = columns - 1;
    std::size_t ix = 0;
    // Four cells, two pairs of lanes, at a time.
    for (; ix + 2 * LANES <= cells; ix += 2 * LANES) {
        const auto may_win = [&](std::size_t k) {
            const Lanes nw = load_lanes(north + k), ne = load_lanes(north + k + 1);
            const Lanes sw = load_lanes(south + k), se = load_lanes(south + k + 1);
            const Lanes a = ne - nw, b = se - ne, c = se - sw, d = sw - nw;
            return ((a * a + b * b >= threshold_) & ((a != 0.0) | (b != 0.0))) |
                   ((c * c + d * d >= threshold_) & ((c != 0.0) | (d != 0.0)));
        };
        const auto any = may_win(ix) | may_win(ix + LANES);
        if (!(any[0] | any[1])) continue;
        for (std::size_t k = ix; k < ix + 2 * LANES; ++k) {
            consider(north[k + 1] - north[k], south[k + 1] - north[k + 1]);  // north-east triangle
            consider(south[k + 1] - south[k], south[k] - north[k]);          // south-west triangle
        }
    }
    for (; ix < cells; ++ix) {
        consider(north[ix + 1] - north[ix], south[ix + 1] - north[ix + 1]);
        consider(south[ix + 1] - south[ix], south[ix] - north[ix]);
    }
}

// Dividing by a positive spacing is monotone, so the largest hypotenuse divided once equals
// the largest of the divided ones.
double SteepestTriangle::degrees(double spacing) const {
    return std::atan(steepest_ / spacing) * DEGREES_PER_RADIAN;
}

double triangle_max_slope(const contracts::Grid& heights, double spacing) {
    SteepestTriangle steepest;
    for (std::size_t iz = 0; iz + 1 < heights.rows(); ++iz) {
        contracts::check_interrupt();
        steepest.add_cells(heights.row(iz), heights.row(iz + 1), heights.columns());
    }
    return steepest.degrees(spacing);
}

}  // namespace veldrane::geometry
