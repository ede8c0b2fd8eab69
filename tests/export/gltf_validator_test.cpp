// The Khronos glTF validator on written files: 0 errors and 0 warnings. It is installed by
// tools/run-tests.sh where npm is available; without it these tests are skipped.
#include <gtest/gtest.h>

#include <filesystem>

#include "compiler/compile_world.hpp"
#include "contracts/schema_catalog.hpp"
#include "export/glb.hpp"
#include "export/world.hpp"
#include "export_fixture.hpp"
#include "support/process_runner.hpp"
#include "support/scratch_directory.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {
namespace {

namespace fs = std::filesystem;

const fs::path TOOL = fs::path(VELDRANE_SOURCE_DIR) / "tools" / "gltf-validator";

void expect_valid(const fs::path& glb) {
    if (!fs::exists(TOOL / "node_modules" / "gltf-validator" / "package.json"))
        GTEST_SKIP() << "the glTF validator is not installed (tools/run-tests.sh installs it where npm is available)";
    const test_support::ProcessResult result =
        test_support::run_process("/usr/bin/env", {"node", (TOOL / "validate.js").string(), glb.string()});
    if (result.status == 127) GTEST_SKIP() << "node is not installed: " << result.err;
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find(": 0 errors, 0 warnings,"), std::string::npos) << result.out;
}

TEST(GltfValidator, AcceptsTheExampleWorld) {
    test_support::ScratchDirectory scratch;
    contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
    compiler::compile_world(VELDRANE_SOURCE_DIR "/examples/layout.json", scratch / "package");
    write_glb(load_world(validation::validate_package(scratch / "package")), scratch / "example.glb");
    expect_valid(scratch / "example.glb");
}

TEST(GltfValidator, AcceptsATwoByTwoWorldAtAnOddSpacing) {
    test_support::ScratchDirectory scratch;
    test_support::WorldOptions options;
    options.bundle.extra_entities = 12;
    testing::export_and_read(testing::compile_world_package(scratch.path(), 2, 2, 17, 13, 0.3, 5, options),
                             scratch / "world.glb");
    expect_valid(scratch / "world.glb");
}

}  // namespace
}  // namespace veldrane::exporter
