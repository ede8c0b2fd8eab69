// The engines' sizes. Unreal: Epic's recommended landscapes, each side (components x
// component quads) + 1 vertices, tiled along component boundaries for World Partition.
// Unity: terrain tiles of 2^n + 1 samples laid edge to edge, each tile's last row and column
// its neighbour's first.
#include "export/kits/kit_plan.hpp"

#include <array>
#include <string>

#include "contracts/error.hpp"

namespace veldrane::exporter {

namespace {

constexpr std::array<UnrealLandscape, 7> RECOMMENDED = {{
    {127, 63, 2, 1},
    {253, 63, 2, 2},
    {505, 63, 2, 4},
    {1009, 63, 2, 8},
    {2017, 63, 2, 16},
    {4033, 63, 2, 32},
    {8129, 127, 2, 32},
}};

// Tiles of about a thousand quads a side: World Partition streams the landscape in cells of
// whole components, and a tile of a few megabytes is one cell.
constexpr std::int64_t TILE_QUADS = 1024;

std::int64_t tiles_along(std::int64_t points, std::int64_t tile_samples) {
    const std::int64_t cells = points - 1;
    const std::int64_t step = tile_samples - 1;
    return cells <= 0 ? 1 : (cells + step - 1) / step;
}

}  // namespace

std::span<const UnrealLandscape> unreal_landscapes() { return RECOMMENDED; }

UnrealPlan unreal_plan(std::int64_t points_x, std::int64_t points_z) {
    const std::int64_t side = points_x > points_z ? points_x : points_z;
    for (const UnrealLandscape& landscape : RECOMMENDED) {
        if (landscape.resolution < side) continue;
        UnrealPlan plan;
        plan.landscape = landscape;
        plan.tile_components = TILE_QUADS / landscape.component_quads();
        if (plan.tile_components > landscape.components) plan.tile_components = landscape.components;
        plan.tiles = landscape.components / plan.tile_components;
        plan.tile_samples = plan.tile_components * landscape.component_quads() + 1;
        plan.padding_columns = landscape.resolution - points_x;
        plan.padding_rows = landscape.resolution - points_z;
        return plan;
    }
    const UnrealLandscape& largest = RECOMMENDED.back();
    throw contracts::CompilerError("World too large for an Unreal landscape: " + std::to_string(points_x) + " by " +
                                   std::to_string(points_z) + " vertices; the largest recommended landscape is " +
                                   std::to_string(largest.resolution) + " by " + std::to_string(largest.resolution));
}

UnityPlan unity_plan(std::int64_t points_x, std::int64_t points_z) {
    const std::int64_t fewest_x = tiles_along(points_x, UNITY_LARGEST_TILE);
    const std::int64_t fewest_z = tiles_along(points_z, UNITY_LARGEST_TILE);
    if (fewest_x > UNITY_MOST_TILES_PER_AXIS || fewest_z > UNITY_MOST_TILES_PER_AXIS)
        throw contracts::CompilerError("World too large for Unity terrain tiles: " + std::to_string(points_x) + " by " +
                                       std::to_string(points_z) + " vertices need " + std::to_string(fewest_x) +
                                       " by " + std::to_string(fewest_z) + " tiles of " +
                                       std::to_string(UNITY_LARGEST_TILE) + " samples; at most " +
                                       std::to_string(UNITY_MOST_TILES_PER_AXIS) + " along each axis");
    std::int64_t tile = UNITY_SMALLEST_TILE;
    while (tiles_along(points_x, tile) != fewest_x || tiles_along(points_z, tile) != fewest_z) tile = 2 * tile - 1;
    UnityPlan plan;
    plan.tile_samples = tile;
    plan.tiles_x = fewest_x;
    plan.tiles_z = fewest_z;
    plan.alphamap_resolution = tile - 1;
    plan.padding_columns = fewest_x * (tile - 1) + 1 - points_x;
    plan.padding_rows = fewest_z * (tile - 1) + 1 - points_z;
    return plan;
}

}  // namespace veldrane::exporter
