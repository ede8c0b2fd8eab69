// Written tilesets shown by a real viewer: npm 3d-tiles-renderer with three.js in Debian's
// chromium, driven by puppeteer-core (tileset_page_driver.js serves tileset_page.html, the
// tileset and the node modules from a loopback server of its own). Without chromium or the node
// modules these tests are skipped. Each view is measured once the renderer has loaded every tile
// it needs: from afar, the whole world; close over a leaf, that leaf.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "compiler/compile_world.hpp"
#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/schema_catalog.hpp"
#include "export/tiles/tileset.hpp"
#include "export/world.hpp"
#include "export_fixture.hpp"
#include "support/process_runner.hpp"
#include "support/scratch_directory.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {
namespace {

namespace fs = std::filesystem;
using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

const fs::path CHROMIUM = "/usr/bin/chromium";
const fs::path NODE_MODULES = fs::path(VELDRANE_SOURCE_DIR) / "tools" / "node" / "node_modules";
const fs::path DRIVER = fs::path(VELDRANE_SOURCE_DIR) / "tests" / "export" / "tileset_page_driver.js";
const fs::path PAGE = fs::path(VELDRANE_SOURCE_DIR) / "tests" / "export" / "tileset_page.html";

class TilesetInBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(CHROMIUM))
            GTEST_SKIP() << "chromium is not installed (tools/run-tests.sh installs Debian's chromium)";
        for (const char* module : {"puppeteer-core", "three", "3d-tiles-renderer"})
            if (!fs::exists(NODE_MODULES / module / "package.json"))
                GTEST_SKIP() << module << " is not installed (npm ci --prefix tools/node installs it)";
        contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
    }

    // The tileset at `tiles` shown from afar and close; the driver's result.
    Json show(const fs::path& tiles) {
        const fs::path request = scratch_ / "request.json", result = scratch_ / "result.json";
        contracts::write_file(request, contracts::json_bytes(JsonObject{
                                           {"tileset", tiles.string()},
                                           {"page", PAGE.string()},
                                           {"chromium", CHROMIUM.string()},
                                           {"node_modules", NODE_MODULES.string()},
                                           {"views", JsonArray{Json("far"), Json("close")}},
                                       }));
        test_support::ProcessOptions options;
        const test_support::ProcessResult run = test_support::run_process(
            "/usr/bin/env", {"node", DRIVER.string(), request.string(), result.string()}, options);
        EXPECT_NE(run.status, 127) << "node is not installed: " << run.err;
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        if (run.status != 0) return Json();
        return contracts::decode_json(contracts::read_file(result), "driver result");
    }

    // What every tileset must give: no request beyond the server, none failed, no error; the
    // root tileset loaded; from afar at least one tile drawn, and close over the first leaf
    // (of depth `leaf_depth`) that leaf drawn; neither picture blank.
    static void expect_shown(const Json& result, std::int64_t leaf_depth, std::int64_t tiles) {
        ASSERT_FALSE(result.is_null());
        EXPECT_TRUE(result.at("outside").as_array().empty()) << contracts::json_bytes(result.at("outside"));
        EXPECT_TRUE(result.at("failed").as_array().empty()) << contracts::json_bytes(result.at("failed"));
        EXPECT_TRUE(result.at("errors").as_array().empty()) << contracts::json_bytes(result.at("errors"));
        ASSERT_EQ(result.at("root_loaded").as_bool(), true);
        EXPECT_TRUE(result.at("load_errors").as_array().empty()) << contracts::json_bytes(result.at("load_errors"));

        for (const char* name : {"far", "close"}) {
            SCOPED_TRACE(name);
            const Json& view = result.at("views").at(name);
            EXPECT_EQ(view.at("depth").as_integer(), leaf_depth);
            EXPECT_EQ(view.at("tiles").as_integer(), tiles);
            EXPECT_GE(view.at("models_loaded").as_integer(), 1);
            EXPECT_EQ(view.at("stats").at("failed").as_integer(), 0);
            EXPECT_FALSE(view.at("visible").as_array().empty()) << "no tile shown";
            const Json& picture = view.at("picture");
            EXPECT_GT(picture.at("drawn_share").as_number(), 0.1) << "a blank picture";
            EXPECT_GT(picture.at("distinct_colours").as_integer(), 20) << "a flat picture";
        }
        const Json& close = result.at("views").at("close");
        const Json& target = close.at("target");
        EXPECT_EQ(target.at("depth").as_integer(), leaf_depth);
        EXPECT_EQ(target.at("visible").as_bool(), true) << contracts::json_bytes(close.at("visible"));
    }

    test_support::ScratchDirectory scratch_;
};

TEST_F(TilesetInBrowser, ExampleWorld) {
    compiler::compile_world(VELDRANE_SOURCE_DIR "/examples/layout.json", scratch_ / "package");
    const test_support::ProcessResult exported = test_support::run_process(
        VELDRANE_EXPORT_BINARY,
        {"--input", (scratch_ / "package").string(), "--output", (scratch_ / "tiles").string(), "--format", "3dtiles"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // A root over four leaves.
    ASSERT_NE(exported.out.find("5 tiles in 2 levels"), std::string::npos) << exported.out;
    expect_shown(show(scratch_ / "tiles"), 1, 5);
}

// Hills of a few metres over sources 4.8 m wide, water at 0 m: relief that fills a picture.
test_support::WorldOptions low_hills() {
    test_support::WorldOptions options;
    options.bundle.shape.minimum_elevation_m = -1.0;
    options.bundle.shape.maximum_elevation_m = 3.0;
    options.bundle.shape.lowland_reference_elevation_m = 1.0;
    return options;
}

TEST_F(TilesetInBrowser, GeneratedWorldOfSeveralLevels) {
    const World world = load_world(validation::validate_package(
        testing::compile_world_package(scratch_.path(), 2, 2, 17, 13, 0.3, 5, low_hills())));
    const TilesetSummary summary = write_tileset(world, scratch_ / "tiles", 6);
    ASSERT_GE(summary.levels, 3);
    expect_shown(show(scratch_ / "tiles"), summary.levels - 1, static_cast<std::int64_t>(summary.tiles));
}

// The harness itself: with the first leaf's glb gone, the failed request, the renderer's load
// error and the leaf not shown are all seen, and the driver still ends.
TEST_F(TilesetInBrowser, SeesAMissingTile) {
    const World world = load_world(validation::validate_package(
        testing::compile_world_package(scratch_.path(), 2, 2, 17, 13, 0.3, 5, low_hills())));
    write_tileset(world, scratch_ / "tiles", 6);
    const Json tileset = contracts::decode_json(contracts::read_file(scratch_ / "tiles" / "tileset.json"), "tileset");
    const Json* tile = &tileset.at("root");
    while (tile->find("children") != nullptr && !tile->at("children").as_array().empty())
        tile = &tile->at("children")[0];
    const std::string uri = tile->at("content").at("uri").as_string();
    ASSERT_TRUE(fs::remove(scratch_ / "tiles" / uri));

    const Json result = show(scratch_ / "tiles");
    ASSERT_FALSE(result.is_null());
    EXPECT_TRUE(result.at("outside").as_array().empty());
    const JsonArray& failed = result.at("failed").as_array();
    EXPECT_TRUE(std::any_of(failed.begin(), failed.end(), [&](const Json& entry) {
        return entry.as_string().ends_with("/tiles/" + uri + ": status 404");
    })) << contracts::json_bytes(result.at("failed"));
    EXPECT_FALSE(result.at("errors").as_array().empty());
    EXPECT_EQ(result.at("load_errors").as_array().size(), 1u) << contracts::json_bytes(result.at("load_errors"));
    const Json& target = result.at("views").at("close").at("target");
    EXPECT_EQ(target.at("uri").as_string(), uri);
    EXPECT_EQ(target.at("visible").as_bool(), false);
}

}  // namespace
}  // namespace veldrane::exporter
