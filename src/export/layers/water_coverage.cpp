// A pixel's cell is centred on a grid vertex, so it holds a quarter of each of the (up to)
// four grid cells around the vertex. A grid cell wholly below its patch's level gives each
// quarter a quarter of a pixel, one wholly at or above gives nothing; only cells the
// shoreline crosses are clipped: each quarter by the cell's two triangles, then by the plane
// of the triangle at the level, and the pieces' areas added.
#include "export/layers/water_coverage.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace veldrane::exporter {

namespace {

constexpr double NO_WATER = std::numeric_limits<double>::quiet_NaN();

// A convex polygon of at most eight corners in cell coordinates.
struct Polygon {
    std::array<double, 16> a{};
    std::array<double, 16> b{};
    std::size_t size = 0;
};

// The part of the polygon where c0 + ca a + cb b < 0 (Sutherland-Hodgman against one plane).
Polygon clip(const Polygon& in, double c0, double ca, double cb) {
    Polygon out;
    for (std::size_t i = 0; i < in.size; ++i) {
        const std::size_t j = (i + 1) % in.size;
        const double fi = c0 + ca * in.a[i] + cb * in.b[i];
        const double fj = c0 + ca * in.a[j] + cb * in.b[j];
        if (fi < 0.0) {
            out.a[out.size] = in.a[i];
            out.b[out.size++] = in.b[i];
        }
        if ((fi < 0.0) != (fj < 0.0)) {
            const double t = fi / (fi - fj);
            out.a[out.size] = in.a[i] + t * (in.a[j] - in.a[i]);
            out.b[out.size++] = in.b[i] + t * (in.b[j] - in.b[i]);
        }
    }
    return out;
}

double area(const Polygon& polygon) {
    double sum = 0.0;
    for (std::size_t i = 0; i < polygon.size; ++i) {
        const std::size_t j = (i + 1) % polygon.size;
        sum += polygon.a[i] * polygon.b[j] - polygon.a[j] * polygon.b[i];
    }
    return std::abs(sum) * 0.5;
}

}  // namespace

double area_below(double nw, double ne, double sw, double se, double level, double a0, double a1, double b0, double b1) {
    Polygon square;
    square.size = 4;
    square.a = {a0, a1, a1, a0};
    square.b = {b0, b0, b1, b1};
    // The northeast triangle (b <= a): h = nw + a (ne - nw) + b (se - ne).
    const Polygon northeast = clip(clip(square, 0.0, -1.0, 1.0), nw - level, ne - nw, se - ne);
    // The southwest triangle (b > a): h = nw + b (sw - nw) + a (se - sw).
    const Polygon southwest = clip(clip(square, 0.0, 1.0, -1.0), nw - level, se - sw, sw - nw);
    return area(northeast) + area(southwest);
}

WaterCoverage::WaterCoverage(const World& world) : grid_(world.grid) {
    if (world.water.empty()) return;
    levels_.assign(grid_.patches().size(), NO_WATER);
    for (const WaterRegion& water : world.water)
        if (std::isnan(levels_[water.patch])) levels_[water.patch] = water.level_m;
}

void WaterCoverage::band_area(std::int64_t first_row, std::int64_t rows, double* out) const {
    const std::int64_t width = grid_.points_x(), height = grid_.points_z();
    std::fill(out, out + rows * width, 0.0);
    if (empty()) return;
    std::vector<double> north(static_cast<std::size_t>(width)), south(static_cast<std::size_t>(width));
    std::vector<double> level(static_cast<std::size_t>(width - 1));
    // The grid cells of rows first_row - 1 to first_row + rows - 1 reach into the band.
    const std::int64_t first_cell_row = std::max<std::int64_t>(0, first_row - 1);
    const std::int64_t last_cell_row = std::min(height - 2, first_row + rows - 1);
    for (std::int64_t cz = first_cell_row; cz <= last_cell_row; ++cz) {
        // The patch of each cell: the one that holds its southeast corner holds the cell.
        for (std::int64_t cx = 0; cx < width - 1;) {
            const std::size_t patch = grid_.locate(cx + 1, cz + 1).patch;
            const TerrainPatch& holder = grid_.patches()[patch];
            const std::int64_t end = holder.grid_x + holder.nx() - 1;
            std::fill(level.begin() + cx, level.begin() + end, levels_[patch]);
            cx = end;
        }
        grid_.row_heights(cz, north.data());
        grid_.row_heights(cz + 1, south.data());
        // The cell's north half falls in pixel row cz, its south half in row cz + 1.
        const bool north_in_band = cz >= first_row, south_in_band = cz + 1 < first_row + rows;
        double* north_out = out + (cz - first_row) * width;
        double* south_out = out + (cz + 1 - first_row) * width;
        for (std::int64_t cx = 0; cx < width - 1; ++cx) {
            const double l = level[static_cast<std::size_t>(cx)];
            if (std::isnan(l)) continue;
            const auto x = static_cast<std::size_t>(cx);
            const double nw = north[x], ne = north[x + 1], sw = south[x], se = south[x + 1];
            const double low = std::min({nw, ne, sw, se}), high = std::max({nw, ne, sw, se});
            if (low >= l) continue;
            const bool whole = high < l;
            const auto quarter = [&](double a0, double a1, double b0, double b1) {
                return whole ? 0.25 : area_below(nw, ne, sw, se, l, a0, a1, b0, b1);
            };
            if (north_in_band) {
                north_out[cx] += quarter(0.0, 0.5, 0.0, 0.5);
                north_out[cx + 1] += quarter(0.5, 1.0, 0.0, 0.5);
            }
            if (south_in_band) {
                south_out[cx] += quarter(0.0, 0.5, 0.5, 1.0);
                south_out[cx + 1] += quarter(0.5, 1.0, 0.5, 1.0);
            }
        }
    }
}

}  // namespace veldrane::exporter
