// The 3dtiles format: the world as a 3D Tiles 1.1 tileset in a new directory (docs/export.md
// describes it): tileset.json and a glb per tile of a quadtree, the leaves at full resolution
// and each level above simplified from the full-resolution heights, every tile's border kept
// whole at every level so that tiles of any levels meet without cracks.
#pragma once

#include <cstdint>
#include <filesystem>

#include "export/tiles/tile_tree.hpp"
#include "export/world.hpp"

namespace veldrane::exporter {

struct TilesetSummary {
    std::size_t tiles = 0;
    int levels = 0;
    std::uint64_t vertices = 0;          // over all tiles
    double root_geometric_error_m = 0;   // the largest error of any level
    std::uint64_t bytes = 0;             // of every file
};

// Writes the tileset at `output`, a new directory, staged beside it and published whole
// (compiler::StagingDirectory); an interrupt or a failure leaves nothing. Leaves are at most
// `leaf_cells` cells on a side.
TilesetSummary write_tileset(const World& world, const std::filesystem::path& output,
                             std::int64_t leaf_cells = LEAF_CELLS);

}  // namespace veldrane::exporter
