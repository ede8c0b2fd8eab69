// The checked-in example world is what new users compile first: every bundle must load.
#include <gtest/gtest.h>

#include <filesystem>

#include "bundle/bundle.hpp"
#include "compiler/layout.hpp"
#include "contracts/schema_catalog.hpp"

namespace veldrane::compiler {
namespace {

TEST(ExampleWorld, EveryBundleLoads) {
    contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
    const std::filesystem::path layout_path = VELDRANE_SOURCE_DIR "/examples/layout.json";
    const contracts::Json layout = load_layout(layout_path);
    EXPECT_EQ(layout.at("bundles").as_array().size(), 4u);
    for (const auto& entry : layout.at("bundles").as_array()) {
        const bundle::Bundle loaded = bundle::load_bundle(entry, layout_path.parent_path());
        EXPECT_EQ(loaded.heights->rows(), 129u);
        EXPECT_EQ(loaded.heights->columns(), 129u);
        ASSERT_EQ(loaded.warnings.size(), 1u) << "the example keeps a few external vegetation regions";
        EXPECT_EQ(loaded.warnings[0], "2 imported vegetation region references refer to external source regions");
    }
}

}  // namespace
}  // namespace veldrane::compiler
