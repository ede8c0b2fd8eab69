// tileset.json: the quadtree as 3D Tiles 1.1 tiles, each with its content's uri, its
// geometric error and its box, refined by replacement, under one root transform from the glb's
// frame to the package's axes turned z-up (x east, y north, z up, the world's northwest corner
// at the origin). docs/export.md describes it.
#pragma once

#include <string>
#include <vector>

#include "export/gltf/gltf_frame.hpp"
#include "export/tiles/tile_content.hpp"
#include "export/tiles/tile_tree.hpp"

namespace veldrane::exporter {

// What tileset.json says of a tile, in TileTree::tiles() order.
struct TileRecord {
    std::string uri;               // content/{level}/{x}/{y}.glb
    double geometric_error_m = 0;  // at least its own measured error and its children's
    FrameBounds content;           // every vertex of its glb
    FrameBounds volume;            // its content and its children's volumes
};

// The tileset's JSON text; the tileset's own geometric error is `tileset_error_m`.
std::string tileset_document(const TileTree& tree, const std::vector<TileRecord>& records, const GltfFrame& frame,
                             double tileset_error_m);

}  // namespace veldrane::exporter
