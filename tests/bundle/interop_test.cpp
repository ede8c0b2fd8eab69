// Bundles zipped by other ZIP writers (Info-ZIP, 7-Zip, Python's zipfile) with every
// compression method load as their README says: the same members, metadata and heights
// whatever the method, and a Deflate64 archive refused as an invalid ZIP.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "bundle/archive.hpp"
#include "bundle/bundle.hpp"
#include "contracts/error.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/schema_catalog.hpp"
#include "support/bundle_fixture.hpp"

namespace veldrane::bundle {
namespace {

namespace fs = std::filesystem;
using contracts::CompilerError;
using contracts::Json;
using ::testing::StartsWith;

const fs::path ARCHIVES = fs::path(VELDRANE_TESTDATA_DIR) / "archives";

// When the archives are absent, the skip in SetUp also keeps the test body from running, so the
// tests can rely on a filled expected.
class Interop : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once, so expected.json is not read when it is missing.
        if (!fs::exists(ARCHIVES / "expected.json"))
            GTEST_SKIP() << "archives from other ZIP writers not found in " << ARCHIVES;
        contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
        expected = contracts::read_json(ARCHIVES / "expected.json");
    }
    Json expected;
};

TEST_F(Interop, ArchivesUseTheMethodsTheyClaim) {
    for (const auto& [name, methods] : expected["methods"].as_object()) {
        Archive archive(ARCHIVES / name, name);
        // Sets ignore how many members use a method and in what order: methods 8, 8, 0 equal a
        // claim of [0, 8]. Equality fails on an unclaimed method as well as on a claimed one that
        // no member uses.
        std::set<std::int64_t> used, claimed;
        for (const ZipMember& member : archive.members()) used.insert(member.method);
        for (const Json& method : methods.as_array()) claimed.insert(method.as_integer());
        EXPECT_EQ(used, claimed) << name;
    }
}

TEST_F(Interop, EveryArchiveLoadsOrIsRefusedAsExpected) {
    const Json& heights = expected["heights_m"];
    std::set<std::string> bundle_digests;
    std::size_t loading = 0;
    for (const auto& [name, outcome] : expected["archives"].as_object()) {
        SCOPED_TRACE(name);
        if (!outcome["loads"].as_bool()) {
            try {
                load_bundle(test_support::bundle_entry(name), ARCHIVES);
                // ADD_FAILURE records the failure without throwing, so the loop goes on to the
                // next archive. An exception of another type is not caught here and fails the
                // test.
                ADD_FAILURE() << "loaded";
            } catch (const CompilerError& error) {
                EXPECT_THAT(error.what(), StartsWith(outcome["error_prefix"].as_string()));
            }
            continue;
        }
        ++loading;
        const Bundle bundle = load_bundle(test_support::bundle_entry(name), ARCHIVES);
        // One manifest digest serves all loading archives, because it must not vary with the ZIP
        // writer or method.
        EXPECT_EQ(bundle.provenance["manifest_sha256"], expected["manifest_sha256"]);
        const auto& entries = bundle.provenance["entries"].as_object();
        EXPECT_EQ(entries.size(), 5u);
        for (const auto& [role, reference] : entries)
            EXPECT_EQ(reference["sha256"], expected["members"][reference["path"].as_string()]) << role;
        EXPECT_EQ(*bundle.metadata, expected["metadata"]);
        bundle_digests.insert(bundle.provenance["bundle_sha256"].as_string());

        const contracts::Grid& grid = *bundle.heights;
        // The sizes are asserted before the corners are indexed. A mismatch ends the whole test,
        // so later archives are not tried.
        ASSERT_EQ(grid.rows(), static_cast<std::size_t>(heights["rows"].as_integer()));
        ASSERT_EQ(grid.columns(), static_cast<std::size_t>(heights["columns"].as_integer()));
        // Row 0 is the north edge and column 0 the west edge; the four corners together catch a
        // flipped or transposed grid.
        const std::size_t south = grid.rows() - 1, east = grid.columns() - 1;
        EXPECT_EQ(grid(0, 0), heights["north_west"].as_real());
        EXPECT_EQ(grid(0, east), heights["north_east"].as_real());
        EXPECT_EQ(grid(south, 0), heights["south_west"].as_real());
        EXPECT_EQ(grid(south, east), heights["south_east"].as_real());
        // The samples back from metres: each height is within a rounding error of its step.
        const double minimum = bundle.metadata->at("minimum_elevation_m").as_number();
        const double span = bundle.metadata->at("maximum_elevation_m").as_number() - minimum;
        std::int64_t sum = 0;
        // With minimum 0 and span 131070, a height of 10 m gives back sample 5. Rounding each
        // height before adding keeps the sum an exact integer.
        for (double height : grid.values()) sum += std::llround((height - minimum) / span * 65535.0);
        EXPECT_EQ(sum, heights["sum_of_samples"].as_integer());
    }
    // As many digests as loads means that no two loading archives are the same file, although
    // their contents agree.
    EXPECT_EQ(bundle_digests.size(), loading);
}

}  // namespace
}  // namespace veldrane::bundle
