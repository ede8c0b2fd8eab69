// The terrain within a vertex budget, for the glb: each patch's mesh simplified by error with
// every vertex of its border kept, so that patches still meet vertex for vertex, and the
// budget spent where the surface needs it most across the whole world.
#pragma once

#include <cstdint>
#include <vector>

#include "export/world_grid.hpp"

namespace veldrane::exporter {

struct PatchMesh {
    std::vector<std::uint32_t> samples;  // the patch's kept samples, row * nx + column, ascending
    std::vector<std::uint32_t> indices;  // triangles over `samples`, counter-clockwise seen from above (+y)
};

struct SimplifiedTerrain {
    std::vector<PatchMesh> patches;     // in patch order; none when the budget holds every vertex
    std::uint64_t vertices = 0;         // over all patch meshes, a shared vertex once per mesh
    std::uint64_t full_vertices = 0;    // the same at full resolution
    double max_vertical_error_m = 0.0;  // measured against the package's heights at every vertex

    bool full_resolution() const { return patches.empty(); }
};

// The patch meshes with at most `max_vertices` vertices in all (a vertex shared by patches
// counted in each). CompilerError when the patch borders alone need more.
SimplifiedTerrain simplify_terrain(const WorldGrid& grid, std::uint64_t max_vertices);

}  // namespace veldrane::exporter
