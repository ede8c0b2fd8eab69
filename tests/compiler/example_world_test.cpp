// The checked-in example world is what new users compile first: every bundle must load, and
// the compiled world must look right: nothing a source places stands in the sea.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "bundle/bundle.hpp"
#include "compiler/compile_world.hpp"
#include "compiler/layout.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/schema_catalog.hpp"
#include "geometry/sampling.hpp"
#include "support/scratch_directory.hpp"

namespace veldrane::compiler {
namespace {

using contracts::Json;

// The macro must expand to a string literal, since it is joined to the rest of the path at compile
// time and not by the filesystem operator.
const std::filesystem::path LAYOUT_PATH = VELDRANE_SOURCE_DIR "/examples/layout.json";

TEST(ExampleWorld, EveryBundleLoads) {
    contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
    const Json layout = load_layout(LAYOUT_PATH);
    EXPECT_EQ(layout.at("bundles").as_array().size(), 4u);
    for (const auto& entry : layout.at("bundles").as_array()) {
        const bundle::Bundle loaded = bundle::load_bundle(entry, LAYOUT_PATH.parent_path());
        EXPECT_EQ(loaded.heights->rows(), 129u);
        EXPECT_EQ(loaded.heights->columns(), 129u);
        // Stops the test unless there is exactly one warning, because the next check indexes
        // element 0.
        ASSERT_EQ(loaded.warnings.size(), 1u) << "the example keeps a few external vegetation regions";
        EXPECT_EQ(loaded.warnings[0], "2 imported vegetation region references refer to external source regions");
    }
}

// The width is taken from the first row, so the heightfield needs at least one row, and the others
// must be at least as long as the first. Rows run along z and columns along x.
contracts::Grid heights_of(const Json& heightfield) {
    const auto& rows = heightfield.at("heights_m").as_array();
    contracts::Grid grid(rows.size(), rows[0].as_array().size());
    for (std::size_t z = 0; z < grid.rows(); ++z)
        for (std::size_t x = 0; x < grid.columns(); ++x) grid(z, x) = rows[z][x].as_number();
    return grid;
}

// After "normalize" the coast runs through the south-western source. Every position of
// every source's scenery (placed objects at their terrain_y_m, and each point of regions,
// roads and hedgerows on the terrain below it) is at least a metre above its water level.
TEST(ExampleWorld, SceneryStandsOnDryLand) {
    constexpr double DRY_LAND_M = 1.0;
    contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
    test_support::ScratchDirectory directory;
    compile_world(LAYOUT_PATH, directory / "harrow");
    // Paths inside world.json are relative to the package root, so the documents it names are
    // opened through this.
    const auto read = [&](const std::string& path) { return contracts::read_json(directory / "harrow" / path); };
    const Json world = read("world.json");
    const double spacing = world.at("spacing_m").as_number();
    // The map holds pointers into world, which is const and outlives it, so no patch is copied.
    std::map<std::string, const Json*> patches;
    for (const Json& patch : world.at("patches").as_array()) patches[patch.at("id").as_string()] = &patch;
    // Keyed by patch and not by source, because the lookup below starts from the patch that a
    // scenery document names.
    std::map<std::string, double> water_level;
    for (const Json& water : world.at("water_regions").as_array())
        water_level[water.at("patch_id").as_string()] = water.at("level_m").as_number();

    for (const Json& source : world.at("sources").as_array()) {
        const Json scenery = read(source.at("scenery").at("path").as_string());
        // at() throws for a patch id that world.json does not list, so a dangling reference fails
        // the test instead of being skipped.
        const Json& patch = *patches.at(scenery.at("patch_id").as_string());
        const contracts::Grid heights = heights_of(read(patch.at("terrain").at("path").as_string()));
        const double origin_x = patch.at("origin_m")[0].as_number(), origin_z = patch.at("origin_m")[1].as_number();
        // With a water level of 0 m, for example, ground at 0.99 m fails and ground at exactly 1 m
        // passes.
        const double dry = water_level.at(patch.at("id").as_string()) + DRY_LAND_M;
        std::size_t positions = 0;
        for (const char* collection : {"place_regions", "land_use_regions", "roads", "hedgerows", "prefab_instances",
                                       "vegetation_instances", "imported_vegetation"})
            for (const Json& item : scenery.at(collection).as_array()) {
                const std::string& id = item.at("id").as_string();
                // The two checks are not exclusive: an item with both x_m and points counts once
                // for its placement and once per point, and an item with neither adds nothing.
                if (item.as_object().contains("x_m")) {
                    EXPECT_GE(item.at("terrain_y_m").as_number(), dry) << id;
                    ++positions;
                }
                if (!item.as_object().contains("points")) continue;
                for (const Json& point : item.at("points").as_array()) {
                    // Points are in world coordinates while the grid starts at the patch corner,
                    // so the origin is taken off first: with an origin of 108, x = 110 samples 2 m
                    // into the patch.
                    const double ground = geometry::sample_height(heights, spacing, point[0].as_number() - origin_x,
                                                                  point[1].as_number() - origin_z);
                    EXPECT_GE(ground, dry) << id << " at " << point[0].as_number() << ", " << point[1].as_number();
                    ++positions;
                }
            }
        // Without a floor on the count, empty collections would pass with nothing checked. The
        // count restarts for each source, so a rich one cannot cover for a bare one.
        EXPECT_GT(positions, 50u) << source.at("id").as_string() << " has hardly any scenery";
    }
}

}  // namespace
}  // namespace veldrane::compiler
