// The 3D Tiles validator on written tilesets, their tiles' content included: no error and no
// warning. It is installed with the node tools (tools/node/package.json) where npm is
// available; without it these tests are skipped.
#include <gtest/gtest.h>

#include <filesystem>

#include "compiler/compile_world.hpp"
#include "contracts/files.hpp"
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

// Runs the node validator script on freshly written tilesets and judges them by its exit status
// and its printed summary. One test exports the example world with the default leaf size, the
// other a generated world with small leaves. The second then damages its own tileset to show that
// the validator does refuse one.
const fs::path TOOL = fs::path(VELDRANE_SOURCE_DIR) / "tools" / "node";

class TilesetValidator : public ::testing::Test {
protected:
    // A skip raised here also keeps the test body from running.
    void SetUp() override {
        if (!fs::exists(TOOL / "node_modules" / "3d-tiles-validator" / "package.json"))
            GTEST_SKIP() << "the 3D Tiles validator is not installed (npm ci --prefix tools/node installs it)";
    }

    static void expect_valid(const fs::path& tileset) {
        const test_support::ProcessResult result = test_support::run_process(
            "/usr/bin/env", {"node", (TOOL / "validate-tileset.js").string(), (tileset / "tileset.json").string()});
        // 127 is the status env gives when it cannot find the command, so a missing node is
        // reported as such and not as an invalid tileset.
        ASSERT_NE(result.status, 127) << "node is not installed: " << result.err;
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        // The summary is matched as well as the status, so a warning fails the test whatever
        // status comes with it.
        EXPECT_NE(result.out.find(": 0 errors, 0 warnings,"), std::string::npos) << result.out;
    }

    test_support::ScratchDirectory scratch_;
};

TEST_F(TilesetValidator, AcceptsTheExampleWorld) {
    contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
    compiler::compile_world(VELDRANE_SOURCE_DIR "/examples/layout.json", scratch_ / "package");
    write_tileset(load_world(validation::validate_package(scratch_ / "package")), scratch_ / "tiles");
    expect_valid(scratch_ / "tiles");
}

TEST_F(TilesetValidator, AcceptsAGeneratedWorldOfSeveralLevels) {
    const World world = load_world(validation::validate_package(
        testing::compile_world_package(scratch_.path(), 2, 2, 17, 13, 0.3, 5)));
    write_tileset(world, scratch_ / "tiles", 6);
    expect_valid(scratch_ / "tiles");
    // The harness itself: a tileset whose root has lost its geometric error is refused.
    std::string document = contracts::read_file(scratch_ / "tiles" / "tileset.json");
    // The last match in the text is the root's own as long as its children are written before it
    // and the document's top-level error before the root.
    const std::size_t at = document.rfind("\"geometricError\"");
    // Only the key is renamed, quotes included, so the file is still well-formed JSON. The same
    // tileset passed just before, which ties the refusal to this change.
    document.replace(at, std::string("\"geometricError\"").size(), "\"geometricErrorGone\"");
    contracts::write_file(scratch_ / "tiles" / "tileset.json", document);
    // Exactly 1, so that a missing node, with 127, cannot pass for a refusal.
    EXPECT_EQ(test_support::run_process("/usr/bin/env", {"node", (TOOL / "validate-tileset.js").string(),
                                                         (scratch_ / "tiles" / "tileset.json").string()}).status, 1);
}

}  // namespace
}  // namespace veldrane::exporter
