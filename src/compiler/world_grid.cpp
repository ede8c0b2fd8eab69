// World grid checks made once all bundles are loaded and before any geometry is computed,
// so that memory for heights and derivatives is bounded before it is asked for.
#include "compiler/world_grid.hpp"

#include <cmath>
#include <limits>

#include "contracts/error.hpp"

namespace veldrane::compiler {

using contracts::Json;
using contracts::require;

void require_uniform_bundles(const std::vector<bundle::Bundle>& bundles) {
    const Json& reference = *bundles.front().metadata;
    for (const auto& loaded : bundles) {
        const Json& metadata = *loaded.metadata;
        bool same = true;
        for (const char* key : {"world_width_m", "world_depth_m", "terrain_spacing_m", "elevation_points"})
            same = same && metadata.at(key) == reference.at(key);
        require(same, [&] {
            return "Bundle " + loaded.identifier + ": compiler requires equal physical dimensions and sample spacing";
        });
    }
}

std::int64_t gap_cells(const Json& transition_width_m, const Json& spacing_m) {
    const double gap = transition_width_m.as_number() / spacing_m.as_number();
    // Whole up to rounding of the division only: absolute tolerance, no relative part.
    const double nearest = std::nearbyint(gap);
    require(std::isfinite(gap) && gap >= 2.0 && std::fabs(gap - nearest) <= 1e-09,
            "Transition width must be a whole multiple of spacing, at least two cells wide");
    // A gap this wide can never fit the point budget, which is what the next check would say.
    require(nearest < 4611686018427387904.0, "World exceeds budget of 32 million stored terrain points");
    return static_cast<std::int64_t>(nearest);
}

namespace {

// Saturating arithmetic: a sum past the budget only has to stay past it.
std::uint64_t times(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

std::uint64_t plus(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

}  // namespace

std::uint64_t stored_points(std::uint64_t rows, std::uint64_t columns, std::uint64_t points_x, std::uint64_t points_z,
                            std::uint64_t gap) {
    const std::uint64_t across = gap + 1;
    std::uint64_t total = times(times(rows, columns), times(points_x, points_z));
    total = plus(total, times(times(rows, columns - 1), times(points_z, across)));
    total = plus(total, times(times(rows - 1, columns), times(points_x, across)));
    return plus(total, times(times(rows - 1, columns - 1), times(across, across)));
}

void require_point_budget(std::uint64_t rows, std::uint64_t columns, std::uint64_t points_x, std::uint64_t points_z,
                          std::uint64_t gap) {
    require(stored_points(rows, columns, points_x, points_z, gap) <= MAX_STORED_POINTS,
            "World exceeds budget of 32 million stored terrain points");
}

}  // namespace veldrane::compiler
