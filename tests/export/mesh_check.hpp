// Terrain meshes of written glb files read back by world grid vertex, and their vertical
// error measured the plain way, for the tests of simplified meshes and tiles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/world_grid.hpp"
#include "glb_reader.hpp"

namespace veldrane::exporter::testing {

struct MeshVertex {
    std::int64_t x = 0, z = 0;  // world grid index
    std::string bytes;          // the vertex's bytes as written, POSITION first
};

struct ReadMesh {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
};

// The mesh of a node: each vertex's world grid index from its POSITION, the glTF position
// plus `offset_x_m` and `offset_z_m` over `spacing_m`; its bytes from POSITION to the end of
// the interleaved vertex.
ReadMesh read_mesh(const Glb& glb, std::string_view node, double spacing_m, double offset_x_m, double offset_z_m);

// Twice the area of a -> b -> c seen from above, positive counter-clockwise (x east, z south).
std::int64_t twice_area(const MeshVertex& a, const MeshVertex& b, const MeshVertex& c);

// The largest distance between the triangles' surface, through the plane of each triangle's
// corners, and the grid's heights at every world grid vertex a triangle covers.
double measured_error(const ReadMesh& mesh, const WorldGrid& grid);

}  // namespace veldrane::exporter::testing
