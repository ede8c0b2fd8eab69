// The grid the html page draws: the world grid sampled at one integer stride for the whole
// world (every stride-th index along each axis, and the last), so that neighbouring patches
// keep sharing their vertices at every stride and the page stays watertight.
#pragma once

#include <cstdint>
#include <vector>

namespace veldrane::exporter {

inline constexpr std::uint64_t DEFAULT_MAX_VERTICES = 2'000'000;
// A drawn grid has at least 2 by 2 vertices.
inline constexpr std::uint64_t MIN_MAX_VERTICES = 4;
// Beyond this a page's data outgrows what browsers hold in one string.
inline constexpr std::uint64_t MAX_MAX_VERTICES = 16'777'216;

// The world grid indices drawn along an axis of `points` vertices (at least 2): 0, stride,
// 2 x stride, ... and points - 1, which closes a narrower last cell where the stride does not
// divide points - 1.
std::vector<std::int64_t> drawn_indices(std::int64_t points, std::int64_t stride);

// The smallest stride whose drawn grid has at most `max_vertices` (at least MIN_MAX_VERTICES)
// vertices.
std::int64_t choose_stride(std::int64_t points_x, std::int64_t points_z, std::uint64_t max_vertices);

}  // namespace veldrane::exporter
