// The checks that make a set of loaded bundles one world grid: equal shapes and spacing,
// a transition width of whole cells, and the stored-point budget.
#pragma once

#include <cstdint>
#include <vector>

#include "bundle/bundle.hpp"
#include "contracts/json.hpp"

namespace veldrane::compiler {

// Samples summed over all patches of a world (thirty-two million, not 2^25).
inline constexpr std::uint64_t MAX_STORED_POINTS = 32000000;

// Every bundle's extent, spacing and sample counts equal the first bundle's.
void require_uniform_bundles(const std::vector<bundle::Bundle>& bundles);
// The transition width in whole sample cells, at least 2.
std::int64_t gap_cells(const contracts::Json& transition_width_m, const contracts::Json& spacing_m);
// Samples of all source patches, strips and corner patches of a rows x columns world;
// saturates at UINT64_MAX rather than overflowing.
std::uint64_t stored_points(std::uint64_t rows, std::uint64_t columns, std::uint64_t points_x,
                            std::uint64_t points_z, std::uint64_t gap);
void require_point_budget(std::uint64_t rows, std::uint64_t columns, std::uint64_t points_x, std::uint64_t points_z,
                          std::uint64_t gap);

}  // namespace veldrane::compiler
