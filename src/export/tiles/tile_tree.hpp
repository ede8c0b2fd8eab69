// The tileset's quadtree over the world grid: leaves of at most `leaf_cells` by `leaf_cells`
// cells at full resolution, each level above of tiles twice as wide, the root covering the
// world. Every tile's sides lie on world grid lines, and a tile's sides lie on its children's:
// a level's border lines are those of the level above and the lines between its children.
#pragma once

#include <cstdint>
#include <vector>

#include "export/lod/bintree_mesh.hpp"

namespace veldrane::exporter {

// 255 by 255 vertices: a leaf's indices fit 16 bits.
inline constexpr std::int64_t LEAF_CELLS = 254;

struct Tile {
    int level = 0;
    std::int64_t x = 0;  // tiles eastwards from the world's west edge
    std::int64_t y = 0;  // tiles southwards from its north edge
    GridRect rect;
    std::vector<std::size_t> children;  // indices into TileTree::tiles(), at level + 1
};

class TileTree {
public:
    // A world of points_x by points_z vertices (at least 2 each).
    TileTree(std::int64_t points_x, std::int64_t points_z, std::int64_t leaf_cells = LEAF_CELLS);

    int leaf_level() const { return leaf_level_; }
    // Cells along a side of a tile of `level` (the last tiles of a row or column may be narrower).
    std::int64_t tile_cells(int level) const { return leaf_width_ << (leaf_level_ - level); }
    // Level by level from the root, each row of tiles from the north, west to east.
    const std::vector<Tile>& tiles() const { return tiles_; }
    // The grid columns and rows between the tiles of a level (the world's edges aside).
    std::vector<std::int64_t> inner_columns(int level) const;
    std::vector<std::int64_t> inner_rows(int level) const;

private:
    std::int64_t cells_x_, cells_z_;
    int leaf_level_ = 0;
    std::int64_t leaf_width_ = 0;
    std::vector<Tile> tiles_;
};

}  // namespace veldrane::exporter
