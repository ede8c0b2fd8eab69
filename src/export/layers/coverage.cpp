// The accumulator holds, per pixel, the change of the covered area from the pixel to its
// west. An edge piece within one row, from x_a to x_b over a height dy (signed by its
// direction), covers of pixel j the part of the row's strip east of it:
//   A_j = dy / (x_r - x_l) * integral over [x_l, x_r] of clamp(j + 1 - X, 0, 1) dX
// (dy * clamp(j + 1 - x, 0, 1) for an upright piece), so it adds A_j - A_(j-1) to pixel j
// for the pixels it passes and dy - A_last to the next; the running sum is then the area
// east of the edge in each pixel, and the sum over a ring's edges the area inside it.
#include "export/layers/coverage.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace veldrane::exporter {

namespace {

// Below this width an edge piece is taken as upright: it then spans a single pixel anyway.
constexpr double UPRIGHT_WIDTH = 1e-12;

// The part of pixel j's strip east of a piece running from x_l to x_r, as a fraction of the
// strip's height.
double east_fraction(double x_l, double x_r, double j) {
    if (x_r - x_l < UPRIGHT_WIDTH) return std::clamp(j + 1.0 - 0.5 * (x_l + x_r), 0.0, 1.0);
    double integral = std::max(0.0, std::min(x_r, j) - x_l);  // where the pixel lies wholly east
    const double a = std::max(x_l, j), b = std::min(x_r, j + 1.0);
    if (b > a) integral += (b - a) * (j + 1.0 - 0.5 * (a + b));
    return integral / (x_r - x_l);
}

}  // namespace

double twice_signed_area(const Ring& ring) {
    double sum = 0.0;
    for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
        const PixelPoint& a = ring[i];
        const PixelPoint& b = ring[(i + 1) % n];
        sum += a.u * b.v - b.u * a.v;
    }
    return sum;
}

AreaCoverage::AreaCoverage(const std::vector<Ring>& rings, std::int64_t width, std::int64_t height,
                           std::int64_t band_rows)
    : width_(width), height_(height), band_rows_(band_rows),
      bands_(static_cast<std::size_t>((height + band_rows - 1) / band_rows)) {
    for (const Ring& ring : rings) {
        for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
            const PixelPoint& a = ring[i];
            const PixelPoint& b = ring[(i + 1) % n];
            if (a.v == b.v) continue;  // a level edge bounds no area to its east
            // A ring that runs northwards on its west side and southwards on its east side
            // (positive signed area) counts +1 inside.
            edges_.push_back(a.v < b.v ? Edge{a.u, a.v, b.u, b.v, -1.0} : Edge{b.u, b.v, a.u, a.v, 1.0});
        }
    }
    for (std::size_t i = 0; i < edges_.size(); ++i) {
        const Edge& edge = edges_[i];
        if (edge.v1 <= 0.0 || edge.v0 >= static_cast<double>(height_)) continue;
        const auto first_row = static_cast<std::int64_t>(std::floor(std::max(edge.v0, 0.0)));
        const auto last_row = std::min(height_ - 1, static_cast<std::int64_t>(std::ceil(edge.v1)) - 1);
        for (std::int64_t band = first_row / band_rows_; band <= last_row / band_rows_; ++band)
            bands_[static_cast<std::size_t>(band)].push_back(static_cast<std::uint32_t>(i));
    }
}

void AreaCoverage::add_edge(const Edge& edge, std::int64_t first_row, std::int64_t rows, double* accumulator) const {
    const auto stride = static_cast<std::size_t>(width_ + 1);
    const double top = std::max(edge.v0, static_cast<double>(first_row));
    const double bottom = std::min(edge.v1, static_cast<double>(first_row + rows));
    if (!(bottom > top)) return;
    const double slope = (edge.u1 - edge.u0) / (edge.v1 - edge.v0);
    // Positions along the edge are formed from its ends each time, so no error adds up.
    const auto at = [&](double v) { return v == edge.v1 ? edge.u1 : edge.u0 + (v - edge.v0) * slope; };
    const auto last_row = static_cast<std::int64_t>(std::ceil(bottom)) - 1;
    for (auto row = static_cast<std::int64_t>(std::floor(top)); row <= last_row; ++row) {
        const double v_top = std::max(top, static_cast<double>(row));
        const double v_bottom = std::min(bottom, static_cast<double>(row + 1));
        if (!(v_bottom > v_top)) continue;
        const double height = (v_bottom - v_top) * edge.direction;
        double x_l = at(v_top), x_r = at(v_bottom);
        if (x_l > x_r) std::swap(x_l, x_r);
        x_l = std::clamp(x_l, 0.0, static_cast<double>(width_));
        x_r = std::clamp(x_r, 0.0, static_cast<double>(width_));
        double* line = accumulator + static_cast<std::size_t>(row - first_row) * stride;
        const auto first = std::min(width_ - 1, static_cast<std::int64_t>(std::floor(x_l)));
        const auto last = std::min(width_ - 1, static_cast<std::int64_t>(std::floor(x_r)));
        double before = 0.0;
        for (std::int64_t j = first; j <= last; ++j) {
            const double area = height * east_fraction(x_l, x_r, static_cast<double>(j));
            line[j] += area - before;
            before = area;
        }
        line[last + 1] += height - before;
    }
}

void AreaCoverage::band_area(std::int64_t band, double* out) const {
    if (band < 0 || band >= band_count()) throw std::out_of_range("coverage band outside the grid");
    const std::int64_t first_row = band * band_rows_;
    const std::int64_t rows = std::min(band_rows_, height_ - first_row);
    const auto width = static_cast<std::size_t>(width_), stride = width + 1;
    accumulator_.assign(static_cast<std::size_t>(rows) * stride, 0.0);
    for (const std::uint32_t index : bands_[static_cast<std::size_t>(band)])
        add_edge(edges_[index], first_row, rows, accumulator_.data());
    for (std::int64_t row = 0; row < rows; ++row) {
        const double* line = accumulator_.data() + static_cast<std::size_t>(row) * stride;
        double* target = out + static_cast<std::size_t>(row) * width;
        double sum = 0.0;
        for (std::size_t x = 0; x < width; ++x) {
            sum += line[x];
            target[x] = sum;
        }
    }
}

}  // namespace veldrane::exporter
