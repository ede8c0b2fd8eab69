// The rows come from WorldGrid::row_heights, which takes a seam's vertex from one patch; the
// patches that share it hold the same height.
#include "export/lod/world_heights.hpp"

#include "contracts/interrupt.hpp"

namespace veldrane::exporter {

WorldHeights::WorldHeights(const WorldGrid& grid)
    : points_x_(grid.points_x()),
      points_z_(grid.points_z()),
      values_(static_cast<std::size_t>(grid.points_x() * grid.points_z())) {
    for (std::int64_t z = 0; z < points_z_; ++z) {
        if (z % 256 == 0) contracts::check_interrupt();
        grid.row_heights(z, values_.data() + z * points_x_);
    }
}

}  // namespace veldrane::exporter
