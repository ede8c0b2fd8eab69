// Diamonds of reach r hold the square diamonds of reach r / 2, and square diamonds of reach r
// hold the grid-line diamonds of reach r: the passes alternate between both kinds, growing r.
#include "export/lod/bintree_errors.hpp"

#include <algorithm>
#include <cmath>

#include "contracts/interrupt.hpp"

namespace veldrane::exporter {

BintreeErrors::BintreeErrors(const Bintree& tree, const WorldHeights& heights)
    : points_x_(heights.points_x()), errors_(static_cast<std::size_t>(heights.points_x() * heights.points_z()), 0.0f) {
    const std::int64_t cells_x = heights.points_x() - 1, cells_z = heights.points_z() - 1;
    const auto error = [&](std::int64_t x, std::int64_t z) -> float& {
        return errors_[static_cast<std::size_t>(z * points_x_ + x)];
    };
    const auto settle = [&](std::int64_t x, std::int64_t z, const Diamond& d) {
        const double middle = (heights.at(d.ends[0].x, d.ends[0].z) + heights.at(d.ends[1].x, d.ends[1].z)) / 2.0;
        float largest = static_cast<float>(std::fabs(heights.at(x, z) - middle));
        const std::int64_t r = d.reach;
        if (d.square) {
            for (const GridPoint c : {GridPoint{x - r, z}, GridPoint{x + r, z}, GridPoint{x, z - r}, GridPoint{x, z + r}})
                largest = std::max(largest, error(c.x, c.z));
        } else if (r >= 2) {
            const std::int64_t h = r / 2;
            for (const GridPoint c : {GridPoint{x - h, z - h}, GridPoint{x + h, z - h}, GridPoint{x - h, z + h},
                                      GridPoint{x + h, z + h}})
                largest = std::max(largest, error(c.x, c.z));
        }
        error(x, z) = largest;
    };
    for (std::int64_t r = 1; r < tree.size(); r *= 2) {
        contracts::check_interrupt();
        // Grid-line hypotenuses along x (x an odd multiple of r, z of 2r), then along z.
        for (std::int64_t z = 2 * r; z + r <= cells_z; z += 2 * r)
            for (std::int64_t x = r; x + r <= cells_x; x += 2 * r) settle(x, z, Bintree::diamond(x, z));
        for (std::int64_t z = r; z + r <= cells_z; z += 2 * r)
            for (std::int64_t x = 2 * r; x + r <= cells_x; x += 2 * r) settle(x, z, Bintree::diamond(x, z));
        // Squares: both indices odd multiples of r.
        for (std::int64_t z = r; z + r <= cells_z; z += 2 * r)
            for (std::int64_t x = r; x + r <= cells_x; x += 2 * r) settle(x, z, Bintree::diamond(x, z));
    }
}

}  // namespace veldrane::exporter
