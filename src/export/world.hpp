// The world model every export format is written from: the terrain on its world grid, the
// seam normals, the water regions and the scenery of a validated package.
//
// For a format writer:
//   World world = load_world(validation::validate_package(input));
//   world.grid.points_x(), points_z(), spacing_m()   the world grid (vertex (x, z) lies at
//                                                     x * spacing, z * spacing metres)
//   world.grid.height(x, z), row_heights(z, out)      heights of world grid vertices
//   normal_at(world, x, z)                            the normal rule of normals.hpp
//   world.grid.patches()                              per patch: id, kind, grid_x/z, heights
//   world.scenery, world.water                        placed items, lines, regions, water
//   drape(world.grid, line.points)                    a line on the terrain (drape.hpp)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/normals.hpp"
#include "export/scenery.hpp"
#include "export/world_grid.hpp"

namespace veldrane::validation {
struct ValidatedPackage;
}

namespace veldrane::exporter {

struct World {
    std::string name;
    WorldGrid grid;
    SeamNormals seams;
    std::vector<WaterRegion> water;  // in the descriptor's order
    Scenery scenery;
};

// The largest height magnitude the exports carry: their files hold 32-bit floats (at most
// about 3.4e+38), and differences of two heights must stay in range too. A package may hold
// any finite height; one beyond this is refused with "Terrain heights beyond 1e+38 m in
// magnitude cannot be exported: {patch id}".
inline constexpr double MAX_EXPORT_HEIGHT_M = 1e38;

// What a format needs of the world: the heightmaps need only the terrain.
enum class WorldParts { terrain, everything };

// The world of a package as validation accepted it. The patch grids move out of the package
// (no copy of the heights is made); for everything, boundaries.json and the scenery files are
// read again through the digests of the validated descriptor. With only the terrain, the
// world has no seams, water or scenery.
World load_world(validation::ValidatedPackage&& package, WorldParts parts = WorldParts::everything);

// The normal of world grid vertex (x, z) by the rule of normals.hpp.
Normal normal_at(const World& world, std::int64_t x, std::int64_t z);

}  // namespace veldrane::exporter
