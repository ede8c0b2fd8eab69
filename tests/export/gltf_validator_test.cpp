// The Khronos glTF validator on written files: 0 errors and 0 warnings. It is installed by
// tools/run-tests.sh where npm is available; without it these tests are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "compiler/compile_world.hpp"
#include "contracts/files.hpp"
#include "contracts/schema_catalog.hpp"
#include "export/gltf/glb.hpp"
#include "export/lod/simplified_terrain.hpp"
#include "export/tiles/tileset.hpp"
#include "export/world.hpp"
#include "export_fixture.hpp"
#include "support/process_runner.hpp"
#include "support/scratch_directory.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {
namespace {

namespace fs = std::filesystem;

// The macro must expand to a string literal, because the tests below also join it with literals
// such as "/schemas" at compile time.
const fs::path TOOL = fs::path(VELDRANE_SOURCE_DIR) / "tools" / "node";

// Each test writes its files into its own scratch directory and hands their paths to expect_valid
// or expect_all_valid, which run the Node script and judge it by exit status and printed
// summaries. GoogleTest builds a new fixture object for each test, so no file passes from one test
// to another.
class GltfValidator : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running. Only the npm package is looked for
        // here; a missing node shows up later as status 127.
        if (!fs::exists(TOOL / "node_modules" / "gltf-validator" / "package.json"))
            GTEST_SKIP() << "the glTF validator is not installed (tools/run-tests.sh installs it where npm is available)";
    }

    static void expect_valid(const fs::path& glb) { expect_all_valid({glb}); }

    // One run of the validator over many files: each must have no error and no warning.
    static void expect_all_valid(const std::vector<fs::path>& files) {
        // env looks node up on the PATH, so the arguments start with the command's name, followed
        // by the script and then the files.
        std::vector<std::string> arguments{"node", (TOOL / "validate.js").string()};
        for (const fs::path& file : files) arguments.push_back(file.string());
        const test_support::ProcessResult result = test_support::run_process("/usr/bin/env", arguments);
        // env exits with 127 when it cannot find the command. The assertion leaves only this
        // helper, not the test that called it.
        ASSERT_NE(result.status, 127) << "node is not installed: " << result.err;
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        std::size_t valid = 0;
        // Counting the clean summaries catches a file that went unreported or had warnings even
        // when the status is 0. The leading colon and space keep "10 errors" from matching as "0
        // errors", and ++at moves past the last match so that the search ends.
        for (std::size_t at = 0; (at = result.out.find(": 0 errors, 0 warnings,", at)) != std::string::npos; ++at) ++valid;
        EXPECT_EQ(valid, files.size()) << result.out;
    }

    // Takes the regular files at any depth under content. The order of directory iteration is
    // unspecified, so sorting gives the validator the same argument order on each run.
    static std::vector<fs::path> tiles_of(const fs::path& tileset) {
        std::vector<fs::path> tiles;
        for (const auto& entry : fs::recursive_directory_iterator(tileset / "content"))
            if (entry.is_regular_file()) tiles.push_back(entry.path());
        std::sort(tiles.begin(), tiles.end());
        return tiles;
    }

    test_support::ScratchDirectory scratch_;
};

TEST_F(GltfValidator, AcceptsTheExampleWorld) {
    contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
    compiler::compile_world(VELDRANE_SOURCE_DIR "/examples/layout.json", scratch_ / "package");
    write_glb(load_world(validation::validate_package(scratch_ / "package")), scratch_ / "example.glb");
    expect_valid(scratch_ / "example.glb");
}

TEST_F(GltfValidator, AcceptsSimplifiedGlbs) {
    contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
    compiler::compile_world(VELDRANE_SOURCE_DIR "/examples/layout.json", scratch_ / "example");
    const World example = load_world(validation::validate_package(scratch_ / "example"));
    // The simplified terrain goes to write_glb by pointer, so it has to stay alive until that call
    // returns.
    const SimplifiedTerrain coarse = simplify_terrain(example.grid, 12'000);
    write_glb(example, scratch_ / "example.glb", &coarse);
    expect_valid(scratch_ / "example.glb");

    test_support::WorldOptions options;
    options.bundle.extra_entities = 12;
    const World odd = load_world(validation::validate_package(
        testing::compile_world_package(scratch_ / "odd", 2, 2, 17, 13, 0.3, 5, options)));
    const SimplifiedTerrain half = simplify_terrain(odd.grid, 700);
    write_glb(odd, scratch_ / "odd.glb", &half);
    expect_valid(scratch_ / "odd.glb");
}

TEST_F(GltfValidator, AcceptsEveryTileOfATileset) {
    contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
    compiler::compile_world(VELDRANE_SOURCE_DIR "/examples/layout.json", scratch_ / "example");
    write_tileset(load_world(validation::validate_package(scratch_ / "example")), scratch_ / "example-tiles");
    const std::vector<fs::path> example = tiles_of(scratch_ / "example-tiles");
    // expect_all_valid checks only the files it is given, and an empty list would meet its count
    // of 0. The number of tiles is therefore checked on its own.
    EXPECT_EQ(example.size(), 5u);
    expect_all_valid(example);

    // Small leaves, several levels; the odd spacing and the water over the tiles' parts.
    const World odd = load_world(validation::validate_package(
        testing::compile_world_package(scratch_ / "odd", 2, 2, 17, 13, 0.3, 5)));
    write_tileset(odd, scratch_ / "odd-tiles", 6);
    const std::vector<fs::path> tiles = tiles_of(scratch_ / "odd-tiles");
    // A lower bound is enough here: it shows that the tileset really was split into many tiles
    // before they are validated.
    EXPECT_GT(tiles.size(), 20u);
    expect_all_valid(tiles);
}

TEST_F(GltfValidator, AcceptsATwoByTwoWorldAtAnOddSpacing) {
    test_support::WorldOptions options;
    options.bundle.extra_entities = 12;
    testing::export_and_read(testing::compile_world_package(scratch_.path(), 2, 2, 17, 13, 0.3, 5, options),
                             scratch_ / "world.glb");
    expect_valid(scratch_ / "world.glb");
    // The harness itself: a file whose binary chunk is cut short is refused.
    const std::string bytes = contracts::read_file(scratch_ / "world.glb");
    // Dropping the last 64 bytes leaves the lengths stored in the GLB's headers larger than the
    // data that follows.
    contracts::write_file(scratch_ / "cut.glb", bytes.substr(0, bytes.size() - 64));
    // The script is run directly because expect_valid would record the refusal as a failure. The
    // status must be exactly 1, so a 127 from a missing node does not pass for a refusal.
    EXPECT_EQ(test_support::run_process("/usr/bin/env", {"node", (TOOL / "validate.js").string(),
                                                         (scratch_ / "cut.glb").string()}).status, 1);
}

// Ribbons of every width rule, bent, on the world's edge, with repeated points and a line of
// one point, in each source of a 2 by 2 world.
TEST_F(GltfValidator, AcceptsRibbonsAndTheirCentrelines) {
    test_support::WorldOptions options;
    // The two integers are ignored, so each bundle the hook is called for gets the same ribbon
    // lines.
    options.amend = [](test_support::BundleFixture& bundle, int, int) { testing::set_ribbon_lines(bundle); };
    testing::export_and_read(testing::compile_world_package(scratch_.path(), 2, 2, 17, 13, 2.0, 2, options),
                             scratch_ / "world.glb");
    expect_valid(scratch_ / "world.glb");
}

}  // namespace
}  // namespace veldrane::exporter
