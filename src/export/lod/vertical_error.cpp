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
    // A triangle of up to two cells (most of a fine level's) covers at most six of the nine
    // vertices of its box: each is tested and measured alone, by the same operations as the
    // rows below, which give the same surface, bit for bit.
    if (x_high - x_low <= 2 && z_high - z_low <= 2) {
        double largest = 0.0;
        for (std::int64_t z = z_low; z <= z_high; ++z) {
            const double* row = heights.row(z);
            for (std::int64_t x = x_low; x <= x_high; ++x) {
                const std::int64_t e1 = edge(p2, p0, x, z), e2 = edge(p0, p1, x, z);
                if (e1 < 0 || e2 < 0 || edge(p1, p2, x, z) < 0) continue;
                const double surface =
                    h0 + (static_cast<double>(e1) * d1 + static_cast<double>(e2) * d2) * per_area;
                const double distance = std::fabs(surface - row[x]);
                largest = distance > largest ? distance : largest;
            }
        }
        return largest;
    }
    // Each edge bounds a row's columns on one side: x <= or >= a.x + (z - a.z) (b.x - a.x) / (b.z - a.z).
    // Along the bintree's edges (grid lines and diagonals) the ratio is -1, 0 or 1, known
    // without a division, and the bound is linear in the row: at most two edges bound a row
    // from above and two from below. Any other edge takes an exact floor division per row. An
    // edge along a row bounds none: the triangle lies on its inner side.
    struct Bound {
        std::int64_t at_zero;  // the bound at row 0
        std::int64_t ratio;
    };
    Bound upper[2] = {{x_high, 0}, {x_high, 0}}, lower[2] = {{x_low, 0}, {x_low, 0}};
    int uppers = 0, lowers = 0;
    struct Side {
        GridPoint a, b;
    };
    Side general[3];
    int generals = 0;
    const GridPoint* ends[3][2] = {{&p1, &p2}, {&p2, &p0}, {&p0, &p1}};
    for (int e = 0; e < 3; ++e) {
        const GridPoint& a = *ends[e][0];
        const GridPoint& b = *ends[e][1];
        const std::int64_t slope = b.z - a.z, run = b.x - a.x;
        if (slope == 0) continue;
        if ((run != 0 && run != slope && run != -slope) || (slope > 0 ? uppers : lowers) == 2) {
            general[generals++] = {a, b};
            continue;
        }
        const std::int64_t ratio = run == 0 ? 0 : (run == slope ? 1 : -1);
        const Bound bound{a.x - a.z * ratio, ratio};
        if (slope > 0) upper[uppers++] = bound;
        else lower[lowers++] = bound;
    }
    double largest = 0.0;
    Lanes lanes = {0.0, 0.0};
    for (std::int64_t z = z_low; z <= z_high; ++z) {
        std::int64_t first = std::max(lower[0].at_zero + z * lower[0].ratio, lower[1].at_zero + z * lower[1].ratio);
        std::int64_t last = std::min(upper[0].at_zero + z * upper[0].ratio, upper[1].at_zero + z * upper[1].ratio);
        // edge(a, b, x, z) = A - B x >= 0 bounds x on one side.
        for (int g = 0; g < generals; ++g) {
            const GridPoint& a = general[g].a;
            const GridPoint& b = general[g].b;
            const std::int64_t slope = b.z - a.z;
            const std::int64_t at_zero = (b.x - a.x) * (z - a.z) + slope * a.x;
            if (slope > 0) last = std::min(last, floor_div(at_zero, slope));
            else first = std::max(first, -floor_div(at_zero, -slope));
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
