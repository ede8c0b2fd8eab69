// The glb's JSON chunk, planned in full before a byte of the file is written: every node,
// mesh, material, accessor (with its bounds) and buffer view, and so the binary chunk's
// exact length. glb.cpp then streams the binary chunk in the order laid out here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/drape.hpp"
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
//   per line with at least two draped points: POSITION float32 x 3 per point.
inline constexpr std::uint64_t TERRAIN_VERTEX_BYTES = 36;
inline constexpr std::uint64_t WATER_VERTEX_BYTES = 24;
inline constexpr std::uint64_t INDEX_BYTES = 4;
inline constexpr std::uint64_t LINE_POINT_BYTES = 12;

struct GltfPlan {
    std::string json;               // the JSON chunk's text, before padding
    std::uint64_t binary_bytes = 0; // the binary chunk's length, a multiple of 4
    std::vector<std::vector<DrapedPoint>> draped;  // per line of the scenery, as written
    std::uint64_t terrain_vertices = 0;
    std::size_t scenery_nodes = 0;  // placed items and lines
    double largest_seam_angle_deg = 0.0;
};

// With `terrain`, the patch meshes are its simplified ones and the scene's extras give its
// measured error.
GltfPlan plan_gltf(const World& world, const SimplifiedTerrain* terrain = nullptr);

}  // namespace veldrane::exporter
