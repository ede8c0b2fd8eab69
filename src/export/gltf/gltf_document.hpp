// The glb's JSON chunk, planned in full before a byte of the file is written: every node,
// mesh, material, accessor (with its bounds) and buffer view, and so both chunks' exact
// lengths. The placed items' nodes are counted, not held: glb.cpp makes them again as it
// writes them, then streams the binary chunk in the order laid out here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/gltf/gltf_frame.hpp"
#include "export/lod/simplified_terrain.hpp"
#include "export/world.hpp"

namespace veldrane::exporter {

// The binary chunk, in this order:
//   per patch, in patch order: its vertices (of a simplified terrain, its kept samples), row by
//     row from the north, each TERRAIN_VERTEX_BYTES:
//     POSITION float32 x 3, NORMAL float32 x 3, TEXCOORD_0 float32 x 2, COLOR_0 unsigned byte x 4;
//     then its indices, uint32, cell by cell (rows from the north, west to east), two
//     triangles a cell: (nw, sw, se) and (nw, se, ne); of a simplified terrain, its triangles;
//   per water region: 4 vertices (nw, sw, se, ne) of WATER_VERTEX_BYTES: POSITION, NORMAL;
//     then 6 uint32 indices (0, 1, 2) and (0, 2, 3);
//   per line with at least two rungs (line_mesh.hpp), n of them: its ribbon's 2n vertices,
//     POSITION float32 x 3, left and right of each rung in turn; 6 (n - 1) uint32 indices,
//     two triangles (l, r, r') and (l, r', l') between a rung and the next; then its
//     centreline, POSITION float32 x 3 per rung.
inline constexpr std::uint64_t TERRAIN_VERTEX_BYTES = 36;
inline constexpr std::uint64_t WATER_VERTEX_BYTES = 24;
inline constexpr std::uint64_t INDEX_BYTES = 4;
inline constexpr std::uint64_t LINE_POINT_BYTES = 12;
// What a rung costs: two ribbon vertices, six indices, a centreline point.
inline constexpr std::uint64_t RUNG_BYTES = 2 * LINE_POINT_BYTES + 6 * INDEX_BYTES + LINE_POINT_BYTES;

struct GltfPlan {
    // The JSON chunk's text, before padding: the head, ending inside the node list; then for
    // each placed item in scenery order a comma and placed_node_json; then the tail.
    std::string json_head;
    std::string json_tail;
    std::uint64_t placed_json_bytes = 0;
    std::uint64_t json_bytes() const { return json_head.size() + placed_json_bytes + json_tail.size(); }
    std::uint64_t binary_bytes = 0; // the binary chunk's length, a multiple of 4
    std::vector<std::uint64_t> rungs;  // per line of the scenery, as written
    std::uint64_t terrain_vertices = 0;
    std::size_t scenery_nodes = 0;  // placed items and lines
    double largest_seam_angle_deg = 0.0;
};

// The document; CompilerError, before anything is draped, when the roads and hedgerows cost
// more than MAX_DRAPED_POINTS (drape.hpp). With `terrain`, the patch meshes are its simplified
// ones and the scene's extras give its measured error.
GltfPlan plan_gltf(const World& world, const SimplifiedTerrain* terrain = nullptr);

// A placed item's node in the JSON chunk. Placed items may number millions, so their nodes
// are made twice (to count their text, then to write it) rather than held.
std::string placed_node_json(const PlacedItem& item, const std::string& source_id, const GltfFrame& frame);

}  // namespace veldrane::exporter
