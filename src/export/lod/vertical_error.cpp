// Each triangle is rasterised row by row: its three edge functions, exact in integers, give
// the columns of a row that lie inside or on it, and the weights of its corners there.
#include "export/lod/vertical_error.hpp"

#include <algorithm>
#include <cmath>

#include "contracts/interrupt.hpp"

namespace veldrane::exporter {

namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The edge function of a -> b at p: positive to the left of the edge seen from above.
std::int64_t edge(const GridPoint& a, const GridPoint& b, std::int64_t x, std::int64_t z) {
    return (b.x - a.x) * (z - a.z) - (b.z - a.z) * (x - a.x);
}

double triangle_error(GridPoint p0, GridPoint p1, GridPoint p2, const WorldHeights& heights) {
    if (edge(p0, p1, p2.x, p2.z) < 0) std::swap(p1, p2);
    const std::int64_t area = edge(p0, p1, p2.x, p2.z);
    const double per_area = 1.0 / static_cast<double>(area);
    const double h0 = heights.at(p0.x, p0.z);
    const double d1 = heights.at(p1.x, p1.z) - h0, d2 = heights.at(p2.x, p2.z) - h0;
    const std::int64_t x_low = std::min({p0.x, p1.x, p2.x}), x_high = std::max({p0.x, p1.x, p2.x});
    const std::int64_t z_low = std::min({p0.z, p1.z, p2.z}), z_high = std::max({p0.z, p1.z, p2.z});
    const GridPoint* edges[3][2] = {{&p1, &p2}, {&p2, &p0}, {&p0, &p1}};
    double largest = 0.0;
    for (std::int64_t z = z_low; z <= z_high; ++z) {
        // edge(a, b, x, z) = A - B x >= 0 bounds x on one side, unless B is 0.
        std::int64_t first = x_low, last = x_high;
        for (const auto& [a, b] : edges) {
            const std::int64_t slope = b->z - a->z;
            const std::int64_t at_zero = (b->x - a->x) * (z - a->z) + slope * a->x;
            if (slope > 0) last = std::min(last, floor_div(at_zero, slope));
            else if (slope < 0) first = std::max(first, -floor_div(at_zero, -slope));
            else if (at_zero < 0) first = last + 1;
        }
        const double* row = heights.row(z);
        // The weights fall by the edges' slopes from one column to the next, exactly.
        std::int64_t w1 = edge(p2, p0, first, z), w2 = edge(p0, p1, first, z);
        const std::int64_t step1 = p0.z - p2.z, step2 = p1.z - p0.z;
        for (std::int64_t x = first; x <= last; ++x, w1 -= step1, w2 -= step2) {
            const double surface = h0 + (static_cast<double>(w1) * d1 + static_cast<double>(w2) * d2) * per_area;
            largest = std::max(largest, std::fabs(surface - row[x]));
        }
    }
    return largest;
}

}  // namespace

double vertical_error(const RegionMesh& mesh, const WorldHeights& heights) {
    double largest = 0.0;
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
        if (t % 196608 == 0) contracts::check_interrupt();
        largest = std::max(largest, triangle_error(mesh.vertices[mesh.indices[t]], mesh.vertices[mesh.indices[t + 1]],
                                                   mesh.vertices[mesh.indices[t + 2]], heights));
    }
    return largest;
}

}  // namespace veldrane::exporter
