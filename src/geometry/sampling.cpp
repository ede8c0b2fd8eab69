// Height sampling and steepest slope on the two-triangle surface of each cell.
#include "geometry/sampling.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "contracts/error.hpp"
#include "contracts/interrupt.hpp"

namespace veldrane::geometry {

namespace {
// The one radians-to-degrees conversion; the validator recomputes slopes with it.
constexpr double DEGREES_PER_RADIAN = 180.0 / std::numbers::pi;

// The largest hypot(a, b) over many pairs, bit for bit, calling hypot only for pairs that
// may beat the largest so far. a * a + b * b is within a few units in the last place of the
// true square (or infinite when it overflows), so a pair whose sum of squares lies below
// steepest^2 * (1 - 1e-12) has a hypotenuse below steepest; near the underflow range the
// screen is switched off.
struct TriangleScreen {
    double steepest = 0.0;
    double threshold = 0.0;

    void consider(double a, double b) {
        if (a * a + b * b < threshold || (a == 0.0 && b == 0.0)) return;
        const double h = std::hypot(a, b);  // overflow-safe; decides
        if (h > steepest) {
            steepest = h;
            threshold = h < 1e-140 ? 0.0 : h * h * (1.0 - 1e-12);
        }
    }
};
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

double triangle_max_slope(const contracts::Grid& heights, double spacing) {
    // Dividing by a positive spacing is monotone, so the largest hypotenuse divided once
    // equals the largest of the divided ones.
    TriangleScreen screen;
    for (std::size_t iz = 0; iz + 1 < heights.rows(); ++iz) {
        contracts::check_interrupt();
        const double* north = heights.row(iz);
        const double* south = heights.row(iz + 1);
        for (std::size_t ix = 0; ix + 1 < heights.columns(); ++ix) {
            const double nw = north[ix], ne = north[ix + 1], sw = south[ix], se = south[ix + 1];
            screen.consider(ne - nw, se - ne);  // north-east triangle
            screen.consider(se - sw, sw - nw);  // south-west triangle
        }
    }
    return std::atan(screen.steepest / spacing) * DEGREES_PER_RADIAN;
}

}  // namespace veldrane::geometry
