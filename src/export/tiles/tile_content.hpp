// One tile's glb: its terrain mesh, each vertex with the attributes the glb gives it (its
// POSITION in the glb's frame, the normal rule's NORMAL, COLOR_0; no TEXCOORD_0), and a flat quad
// of water over each part of a water region's patch that the tile covers. Scenery is not in
// the tiles.
#pragma once

#include <string>

#include "compiler/staging.hpp"
#include "export/gltf/gltf_frame.hpp"
#include "export/lod/bintree_mesh.hpp"
#include "export/lod/world_heights.hpp"
#include "export/terrain_colours.hpp"
#include "export/tiles/tile_tree.hpp"
#include "export/world.hpp"

namespace veldrane::exporter {

// Float32 bounds in the glb's frame (x east, y up, z south, the world's centre vertex at 0).
struct FrameBounds {
    float min[3], max[3];
    void add(const FrameBounds& other);
};

// The full-resolution mesh of a rectangle into `mesh`: every vertex, two triangles a cell
// split from northwest to southeast, as the glb's patch meshes.
void full_mesh(const GridRect& rect, RegionMesh& mesh);

// Writes tiles one after another, its buffers kept from one to the next.
class TileWriter {
public:
    TileWriter(const World& world, const WorldHeights& heights)
        : world_(world), heights_(heights), frame_(world.grid), colours_(world.grid.lowest_m(), world.grid.highest_m()) {}

    // Writes the glb of `tile` with `mesh` as its terrain as the new file `relative` of the
    // stage (made relative to its descriptor), `max_vertical_error_m` in its extras; the bounds
    // of every vertex it holds, terrain and water.
    FrameBounds write(const Tile& tile, const RegionMesh& mesh, double max_vertical_error_m,
                      const compiler::StagingDirectory& stage, const std::string& relative);
    std::uint64_t bytes() const { return bytes_; }  // of every file written

private:
    const World& world_;
    const WorldHeights& heights_;
    GltfFrame frame_;
    TerrainColours colours_;
    std::string binary_, file_;
    std::uint64_t bytes_ = 0;
};

}  // namespace veldrane::exporter
