// How a world grid becomes an engine's terrain without resampling: the size of the terrain,
// its tiles and the padding beyond the world's east and south edges, for each engine.
// Pure functions of the grid's size, so that the engines' limits are tested without a world.
#pragma once

#include <cstdint>
#include <span>

namespace veldrane::exporter {

// A row of Epic's table of recommended landscape sizes (Landscape Technical Guide).
struct UnrealLandscape {
    std::int64_t resolution = 0;        // vertices along each side
    std::int64_t section_quads = 0;     // quads along a section's side: 63 or 127
    std::int64_t sections_per_side = 0; // 2 for "2x2 Sections" per component
    std::int64_t components = 0;        // components along each side

    std::int64_t component_quads() const { return section_quads * sections_per_side; }
};

// The recommended sizes, smallest first; where the guide lists two rows of one size, the one
// of fewer, larger components, which the guide says performs better.
std::span<const UnrealLandscape> unreal_landscapes();

struct UnrealPlan {
    UnrealLandscape landscape;
    std::int64_t tile_components = 0;  // components along a tile's side: World Partition's grid size
    std::int64_t tiles = 0;            // tiles along each side
    std::int64_t tile_samples = 0;     // a tile's side; neighbouring tiles share their edge samples
    std::int64_t padding_columns = 0;  // landscape columns east of the world
    std::int64_t padding_rows = 0;     // landscape rows south of the world

    std::int64_t tile_origin(std::int64_t tile) const { return tile * (tile_samples - 1); }
};

// The smallest recommended landscape that holds the grid; a larger grid is refused with a
// line naming the largest recommended landscape.
UnrealPlan unreal_plan(std::int64_t points_x, std::int64_t points_z);

inline constexpr std::int64_t UNITY_SMALLEST_TILE = 33;
inline constexpr std::int64_t UNITY_LARGEST_TILE = 4097;
// More tiles than this along an axis is a world that no one imports tile by tile.
inline constexpr std::int64_t UNITY_MOST_TILES_PER_AXIS = 16;

struct UnityPlan {
    std::int64_t tile_samples = 0;  // 2^n + 1; neighbouring tiles share their edge samples
    std::int64_t tiles_x = 0;
    std::int64_t tiles_z = 0;
    std::int64_t alphamap_resolution = 0;  // tile_samples - 1: one texel per grid cell
    std::int64_t padding_columns = 0;
    std::int64_t padding_rows = 0;

    std::int64_t tile_origin(std::int64_t tile) const { return tile * (tile_samples - 1); }
};

// The fewest tiles any Unity heightmap resolution gives, and of the resolutions that give
// that many, the smallest, so the padding is the least; refused beyond
// UNITY_MOST_TILES_PER_AXIS tiles of the largest resolution along an axis.
UnityPlan unity_plan(std::int64_t points_x, std::int64_t points_z);

}  // namespace veldrane::exporter
