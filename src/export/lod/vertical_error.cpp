// Each triangle is rasterised row by row: its three edge functions, exact in integers, give
// the columns of a row that lie inside or on it, and the weights of its corners there.
#include "export/lod/vertical_error.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "contracts/interrupt.hpp"

namespace veldrane::exporter {

namespace {

// Two columns at a time, the width of the machine's baseline vector registers.
using Lanes = double __attribute__((vector_size(16)));
using LaneBits = std::int64_t __attribute__((vector_size(16)));
constexpr Lanes LANE_OFFSETS = {0.0, 1.0};
constexpr LaneBits SIGN = {INT64_MIN, INT64_MIN};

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
    // Each edge bounds a row's columns on one side: x <= or >= a.x + (z - a.z) (b.x - a.x) / (b.z - a.z).
    // Along the bintree's edges (grid lines and diagonals) the ratio is a whole number, and the
    // bound needs no division per row.
    struct Side {
        const GridPoint* a;
        const GridPoint* b;
        std::int64_t slope;  // b.z - a.z: the side bounds from above where positive
        bool whole;          // (b.x - a.x) / slope is a whole number
        std::int64_t ratio;
    };
    Side sides[3];
    const GridPoint* ends[3][2] = {{&p1, &p2}, {&p2, &p0}, {&p0, &p1}};
    for (int e = 0; e < 3; ++e) {
        const GridPoint* a = ends[e][0];
        const GridPoint* b = ends[e][1];
        const std::int64_t slope = b->z - a->z;
        const bool whole = slope != 0 && (b->x - a->x) % slope == 0;
        sides[e] = {a, b, slope, whole, whole ? (b->x - a->x) / slope : 0};
    }
    double largest = 0.0;
    Lanes lanes = {0.0, 0.0};
    for (std::int64_t z = z_low; z <= z_high; ++z) {
        // edge(a, b, x, z) = A - B x >= 0 bounds x on one side, unless B is 0.
        std::int64_t first = x_low, last = x_high;
        for (const Side& side : sides) {
            const GridPoint& a = *side.a;
            if (side.whole) {
                const std::int64_t bound = a.x + (z - a.z) * side.ratio;
                if (side.slope > 0) last = std::min(last, bound);
                else first = std::max(first, bound);
                continue;
            }
            const std::int64_t at_zero = (side.b->x - a.x) * (z - a.z) + side.slope * a.x;
            if (side.slope > 0) last = std::min(last, floor_div(at_zero, side.slope));
            else if (side.slope < 0) first = std::max(first, -floor_div(at_zero, -side.slope));
            else if (at_zero < 0) first = last + 1;
        }
        // The weights fall by the edges' slopes from one column to the next; as doubles they
        // stay exact integers, and the columns' surfaces do not depend on one another.
        const double* row = heights.row(z) + first;
        const auto w1 = static_cast<double>(edge(p2, p0, first, z)), w2 = static_cast<double>(edge(p0, p1, first, z));
        const auto step1 = static_cast<double>(p0.z - p2.z), step2 = static_cast<double>(p1.z - p0.z);
        const std::int64_t columns = last - first + 1;
        std::int64_t k = 0;
        // Each lane by the same operations as one column alone.
        for (; k + 2 <= columns; k += 2) {
            const Lanes column = LANE_OFFSETS + static_cast<double>(k);
            const Lanes surface = h0 + ((w1 - column * step1) * d1 + (w2 - column * step2) * d2) * per_area;
            Lanes height;
            std::memcpy(&height, row + k, sizeof height);
            const Lanes distance = std::bit_cast<Lanes>(std::bit_cast<LaneBits>(surface - height) & ~SIGN);
            lanes = distance > lanes ? distance : lanes;
        }
        for (; k < columns; ++k) {
            const auto column = static_cast<double>(k);
            const double surface = h0 + ((w1 - column * step1) * d1 + (w2 - column * step2) * d2) * per_area;
            const double distance = std::fabs(surface - row[k]);
            largest = distance > largest ? distance : largest;
        }
    }
    for (int lane = 0; lane < 2; ++lane) largest = std::max(largest, lanes[lane]);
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
