// The statistics record of one patch and the terrain warnings it gives. The validator
// recomputes the record with this same code (the scan below) and requires bit-identical values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "contracts/grid.hpp"
#include "contracts/json.hpp"
#include "geometry/patch.hpp"
#include "geometry/sampling.hpp"

namespace veldrane::compiler {

// Overshoot warnings start above this many metres.
inline constexpr double OVERSHOOT_TOLERANCE_M = 1e-09;

// Reads only the patch's identifier, kind, lattice row and heights (finite, at least
// 2 by 2). Record: patch_id, minimum_elevation_m, maximum_elevation_m,
// maximum_triangle_slope_degrees, overshoot_m, the four numbers always floats.
contracts::Json patch_statistics(const geometry::Patch& patch, double spacing);
// The same for a grid of heights and the patch fields the record reads.
contracts::Json grid_statistics(const std::string& identifier, geometry::PatchKind kind, std::int64_t lattice_row,
                                const contracts::Grid& heights, double spacing);

// The same record from the grid's rows given one at a time, north first, while they are at
// hand (being written or read). A row stays in place until the next one is added, and the
// last until the record is taken.
class StatisticsScan {
public:
    StatisticsScan(std::string identifier, geometry::PatchKind kind, std::int64_t lattice_row, std::size_t columns);
    void add_row(const double* row);
    // After two rows at least.
    contracts::Json record(double spacing) const;

    // The smallest and largest value, each the first met of its equals: that is which zero,
    // 0.0 or -0.0, a range of values holding both keeps.
    struct Range {
        double minimum;
        double maximum;
        void include(double value) {
            minimum = std::min(minimum, value);
            maximum = std::max(maximum, value);
        }
    };

private:
    std::string identifier_;
    geometry::PatchKind kind_;
    std::size_t columns_;
    bool horizontal_;
    Range all_{}, boundary_{}, east_{};
    geometry::SteepestTriangle steepest_;
    const double* last_row_ = nullptr;
    std::size_t rows_ = 0;
};

// The record's slope warning (slope above the threshold) and then its overshoot warning.
std::vector<std::string> terrain_warnings(const contracts::Json& record,
                                          const contracts::Json& steep_slope_degrees);

}  // namespace veldrane::compiler
