// The Khronos glTF validator on written files: 0 errors and 0 warnings. It is installed by
// tools/run-tests.sh where npm is available; without it these tests are skipped.
#include <gtest/gtest.h>

#include <filesystem>

#include "compiler/compile_world.hpp"
#include "contracts/files.hpp"
#include "contracts/schema_catalog.hpp"
#include "export/gltf/glb.hpp"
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

// Ribbons of every width rule, bent, on the world's edge, with repeated points and a line of
// one point, in each source of a 2 by 2 world.
TEST_F(GltfValidator, AcceptsRibbonsAndTheirCentrelines) {
    test_support::WorldOptions options;
    options.amend = [](test_support::BundleFixture& bundle, int, int) { testing::set_ribbon_lines(bundle); };
    testing::export_and_read(testing::compile_world_package(scratch_.path(), 2, 2, 17, 13, 2.0, 2, options),
                             scratch_ / "world.glb");
    expect_valid(scratch_ / "world.glb");
}

}  // namespace
}  // namespace veldrane::exporter
