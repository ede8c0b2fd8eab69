// The world grid's heights as one flat array, every vertex once: the simplifier reads heights
// by world index millions of times, and a lookup through the patches costs several times a
// read from one array.
#pragma once

#include <cstdint>

#include "contracts/grid.hpp"
#include "export/world_grid.hpp"

namespace veldrane::exporter {

class WorldHeights {
public:
    explicit WorldHeights(const WorldGrid& grid);

    std::int64_t points_x() const { return points_x_; }
    std::int64_t points_z() const { return points_z_; }
    double at(std::int64_t x, std::int64_t z) const { return values_[static_cast<std::size_t>(z * points_x_ + x)]; }
    const double* row(std::int64_t z) const { return values_.data() + z * points_x_; }

private:
    std::int64_t points_x_;
    std::int64_t points_z_;
    contracts::GridValues values_;
};

}  // namespace veldrane::exporter
