// One threshold of error for the whole world, so that the budget goes where the surface
// departs most from a coarser one: every patch keeps the vertices its borders force and those
// whose bintree error exceeds the threshold, the threshold chosen so that all patches
// together keep at most the budget. (meshoptimizer's edge collapse with locked borders, 0.18,
// takes about a microsecond a triangle: over a minute for a world at the stored sample
// budget, some twenty times the whole full-resolution glb; the bintree takes a few passes
// over the grid.)
#include "export/lod/simplified_terrain.hpp"

#include <algorithm>
#include <string>

#include "contracts/error.hpp"
#include "contracts/progress.hpp"
#include "export/lod/bintree_mesh.hpp"
#include "export/lod/vertical_error.hpp"

namespace veldrane::exporter {

namespace {

GridRect patch_rect(const TerrainPatch& patch) {
    return {patch.grid_x, patch.grid_z, patch.grid_x + patch.nx() - 1, patch.grid_z + patch.nz() - 1};
}

PatchMesh patch_mesh(const RegionMesh& region, const TerrainPatch& patch) {
    PatchMesh mesh;
    mesh.samples.reserve(region.vertices.size());
    for (const GridPoint& v : region.vertices)
        mesh.samples.push_back(static_cast<std::uint32_t>((v.z - patch.grid_z) * patch.nx() + (v.x - patch.grid_x)));
    mesh.indices = region.indices;
    return mesh;
}

}  // namespace

SimplifiedTerrain simplify_terrain(const WorldGrid& grid, std::uint64_t max_vertices) {
    SimplifiedTerrain terrain;
    for (const TerrainPatch& patch : grid.patches())
        terrain.full_vertices += static_cast<std::uint64_t>(patch.nx()) * static_cast<std::uint64_t>(patch.nz());
    if (max_vertices >= terrain.full_vertices) {
        terrain.vertices = terrain.full_vertices;
        return terrain;
    }

    contracts::progress("finding the patch borders' vertices");
    const Bintree tree(grid.points_x() - 1, grid.points_z() - 1);
    ForcedVertices forced(tree, grid.points_x(), grid.points_z());
    std::vector<std::int64_t> columns, rows;
    for (const TerrainPatch& patch : grid.patches()) {
        columns.insert(columns.end(), {patch.grid_x, patch.grid_x + patch.nx() - 1});
        rows.insert(rows.end(), {patch.grid_z, patch.grid_z + patch.nz() - 1});
    }
    forced.add_level(0, columns, rows);

    // A forced vertex counts in every patch that holds it; any other lies inside one patch.
    std::uint64_t smallest = 0;
    for (const TerrainPatch& patch : grid.patches())
        for (std::int64_t z = patch.grid_z; z < patch.grid_z + patch.nz(); ++z)
            for (std::int64_t x = patch.grid_x; x < patch.grid_x + patch.nx(); ++x) smallest += forced.forced(x, z, 0);
    contracts::require(max_vertices >= smallest, [&] {
        return "The patch borders need " + std::to_string(smallest) + " vertices: --max-vertices must be at least " +
               std::to_string(smallest);
    });

    contracts::progress("measuring the terrain's errors");
    const WorldHeights heights(grid);
    const BintreeErrors errors(tree, heights);
    const BintreeMesher mesher(tree, errors, forced, grid.points_x(), grid.points_z());
    const GridRect world{0, 0, grid.points_x() - 1, grid.points_z() - 1};
    const Threshold threshold = mesher.threshold(world, 0, max_vertices - smallest);

    const std::vector<TerrainPatch>& patches = grid.patches();
    for (std::size_t i = 0; i < patches.size(); ++i) {
        contracts::progress("simplifying patch", i + 1, patches.size());
        const RegionMesh region = mesher.mesh(patch_rect(patches[i]), 0, threshold);
        terrain.max_vertical_error_m = std::max(terrain.max_vertical_error_m, vertical_error(region, heights));
        terrain.vertices += region.vertices.size();
        terrain.patches.push_back(patch_mesh(region, patches[i]));
    }
    return terrain;
}

}  // namespace veldrane::exporter
