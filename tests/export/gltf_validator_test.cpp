// The Khronos glTF validator on written files: 0 errors and 0 warnings. It is installed by
// tools/run-tests.sh where npm is available; without it these tests are skipped.
#include <gtest/gtest.h>

#include <filesystem>

#include "compiler/compile_world.hpp"
#include "contracts/files.hpp"
#include "contracts/schema_catalog.hpp"
#include "export/gltf/glb.hpp"
#include "export/lod/simplified_terrain.hpp"
#include "export/world.hpp"
#include "export_fixture.hpp"
#include "support/process_runner.hpp"
#include "support/scratch_directory.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {
namespace {

namespace fs = std::filesystem;

const fs::path TOOL = fs::path(VELDRANE_SOURCE_DIR) / "tools" / "node";

class GltfValidator : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(TOOL / "node_modules" / "gltf-validator" / "package.json"))
            GTEST_SKIP() << "the glTF validator is not installed (tools/run-tests.sh installs it where npm is available)";
    }

    static void expect_valid(const fs::path& glb) {
        const test_support::ProcessResult result =
            test_support::run_process("/usr/bin/env", {"node", (TOOL / "validate.js").string(), glb.string()});
        ASSERT_NE(result.status, 127) << "node is not installed: " << result.err;
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.out.find(": 0 errors, 0 warnings,"), std::string::npos) << result.out;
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

TEST_F(GltfValidator, AcceptsATwoByTwoWorldAtAnOddSpacing) {
    test_support::WorldOptions options;
    options.bundle.extra_entities = 12;
    testing::export_and_read(testing::compile_world_package(scratch_.path(), 2, 2, 17, 13, 0.3, 5, options),
                             scratch_ / "world.glb");
    expect_valid(scratch_ / "world.glb");
    // The harness itself: a file whose binary chunk is cut short is refused.
    const std::string bytes = contracts::read_file(scratch_ / "world.glb");
    contracts::write_file(scratch_ / "cut.glb", bytes.substr(0, bytes.size() - 64));
    EXPECT_EQ(test_support::run_process("/usr/bin/env", {"node", (TOOL / "validate.js").string(),
                                                         (scratch_ / "cut.glb").string()}).status, 1);
}

}  // namespace
}  // namespace veldrane::exporter
