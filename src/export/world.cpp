// The validated descriptor names everything: patches with their origins, the boundary
// document, the water regions and each source's scenery file.
#include "export/world.hpp"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "contracts/digest.hpp"
#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/progress.hpp"
#include "contracts/safe_path.hpp"
#include "validation/package_file.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {

using contracts::Json;

namespace {

// Empties the package's heights as it goes, so it can run only once on a package, and every patch
// id in the descriptor must have its grid there.
std::vector<TerrainPatch> take_patches(validation::ValidatedPackage& package, double spacing_m) {
    std::vector<TerrainPatch> patches;
    for (const Json& entry : package.descriptor.at("patches").as_array()) {
        contracts::check_interrupt();
        TerrainPatch patch;
        patch.id = entry.at("id").as_string();
        patch.kind = geometry::parse_kind(entry.at("kind").as_string()).value();
        if (const Json& source = entry.at("source_id"); source.is_string()) patch.source_id = source.as_string();
        patch.lattice_row = entry.at("lattice_row").as_integer();
        patch.lattice_column = entry.at("lattice_column").as_integer();
        patch.grid_x = grid_index(entry.at("origin_m")[0].as_number(), spacing_m);
        patch.grid_z = grid_index(entry.at("origin_m")[1].as_number(), spacing_m);
        // Validation is done with the grid: it leaves the package without a copy.
        auto held = package.heights.find(patch.id);
        patch.heights = std::move(*held->second);
        package.heights.erase(held);
        // Reads the patch's own heights, so it must follow the move; the dereferences need a grid
        // with at least one value.
        const auto [low, high] = std::minmax_element(patch.heights.values().begin(), patch.heights.values().end());
        patch.lowest_m = *low;
        patch.highest_m = *high;
        patches.push_back(std::move(patch));
    }
    return patches;
}

// The bytes behind a FileReference, held to the digest validation accepted.
std::string checked_bytes(const std::filesystem::path& root, const Json& reference) {
    contracts::check_interrupt();
    std::string bytes = contracts::read_file(contracts::package_path(root, reference.at("path")));
    // The digest is taken over the same bytes that are returned, so a file changed since
    // validation is refused; reading it again after the check would lose that.
    validation::require_digest(contracts::sha256(bytes), reference);
    return bytes;
}

}  // namespace

// Consumes the package: the height grids move into the world, while the descriptor and root stay
// in place and are read until the end. Terrain comes first, since the water regions refer to
// patches by their position in the finished grid.
World load_world(validation::ValidatedPackage&& package, WorldParts parts) {
    // Validation's trees of the scenery are freed, but the allocator keeps their pages: hand
    // them back, so that what the export builds next does not stack on top of them.
    malloc_trim(0);
    const Json& descriptor = package.descriptor;
    const double spacing_m = descriptor.at("spacing_m").as_number();
    contracts::progress("reading the world");
    World world{descriptor.at("name").as_string(),
                WorldGrid(spacing_m, package.lattice_rows, package.lattice_columns, take_patches(package, spacing_m)),
                {},
                {},
                {}};
    for (const TerrainPatch& patch : world.grid.patches()) {
        // Testing both extremes covers every height between them: a patch from -2e38 to 5 m would
        // pass on its highest alone. The limit stays below the largest float32, about 3.4e38.
        const bool carried = std::fabs(patch.lowest_m) <= MAX_EXPORT_HEIGHT_M && std::fabs(patch.highest_m) <= MAX_EXPORT_HEIGHT_M;
        contracts::require(carried, [&] { return "Terrain heights beyond 1e+38 m in magnitude cannot be exported: " + patch.id; });
    }
    // A terrain-only world leaves seams, water and scenery empty, and the boundary and scenery
    // files are not read. `normal_at` uses the seams, so on such a world it works without the
    // boundary's edges.
    if (parts == WorldParts::terrain) return world;
    world.seams = SeamNormals(validation::read_checked(package.root, descriptor.at("boundaries")).at("edges"), spacing_m);

    // Positions come from the grid's own list rather than the descriptor's, because `normal_at`
    // and other users index `world.grid.patches()`. A water region that names an unknown patch
    // makes `at` throw below.
    std::unordered_map<std::string, std::size_t> patch_index;
    for (std::size_t i = 0; i < world.grid.patches().size(); ++i) patch_index.emplace(world.grid.patches()[i].id, i);
    for (const Json& region : descriptor.at("water_regions").as_array()) {
        WaterRegion water{patch_index.at(region.at("patch_id").as_string()), std::nullopt,
                          region.at("level_m").as_number()};
        // A source that is not a string, such as null, leaves the region's source_id empty.
        if (const Json& source = region.at("source_id"); source.is_string()) water.source_id = source.as_string();
        world.water.push_back(std::move(water));
    }
    const contracts::JsonArray& sources = descriptor.at("sources").as_array();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        contracts::progress("reading scenery", i + 1, sources.size());
        const Json& reference = sources[i].at("scenery");
        // Every source adds to the same scenery, in descriptor order, after its bytes have passed
        // the digest check.
        add_source_scenery(world.scenery, checked_bytes(package.root, reference), reference.at("path").as_string());
    }
    return world;
}

// Takes world grid coordinates, column first, while the patch is addressed row first. `locate`
// gives one patch even for a vertex on a border, and the seams are passed along with that patch's
// heights.
Normal normal_at(const World& world, std::int64_t x, std::int64_t z) {
    const VertexPlace place = world.grid.locate(x, z);
    return vertex_normal(world.grid.patches()[place.patch], world.seams, world.grid.spacing_m(), place.row,
                         place.column);
}

}  // namespace veldrane::exporter
