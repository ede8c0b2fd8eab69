#include "validation/held_heights.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/schema_catalog.hpp"
#include "support/scratch_directory.hpp"
#include "validation/package_fixture.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::validation {
namespace {

namespace fs = std::filesystem;

class HeldHeights : public ::testing::Test {
protected:
    static void SetUpTestSuite() { contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas"); }
    fs::path package() {
        return test_support::compile_package(scratch_.path(), 1, {{"west", 0, 0}, {"east", 0, 1}, {"south", 1, 0},
                                                                  {"corner", 1, 1}});
    }
    test_support::ScratchDirectory scratch_;
};

// A grid held by its lines gives every value the whole reading gives: its outer lines and
// its scenery's rows from the reading, the rest from the file read again.
TEST_F(HeldHeights, GiveEveryValueOfTheFile) {
    const fs::path root = package();
    const ValidatedPackage whole = validate_package(root, true);
    const ValidatedPackage held = validate_package(root, false);
    ASSERT_EQ(held.heights.size(), 9u);
    for (const auto& [id, grid] : whole.heights) {
        const contracts::Grid& lines = *held.heights.at(id);
        EXPECT_FALSE(grid->outer_only()) << id;
        EXPECT_TRUE(lines.outer_only()) << id;
        EXPECT_TRUE(lines == *grid) << id;
    }
}

// A value not kept comes from the file only while it is the file validation accepted.
TEST_F(HeldHeights, RefuseAFileChangedSinceItWasRead) {
    const fs::path root = package();
    const ValidatedPackage held = validate_package(root, false);
    std::string id;
    for (const contracts::Json& patch : held.descriptor.at("patches").as_array())
        if (patch.at("kind") == contracts::Json("transition")) id = patch.at("id").as_string();
    ASSERT_FALSE(id.empty());
    const fs::path file = root / "terrain" / (id + ".json");
    std::string bytes = contracts::read_file(file);
    const std::size_t digit = bytes.find_first_of("123456789", bytes.size() / 2);
    ASSERT_NE(digit, std::string::npos);
    bytes[digit] = bytes[digit] == '9' ? '8' : static_cast<char>(bytes[digit] + 1);
    contracts::write_file(file, bytes);

    const contracts::Grid& grid = *held.heights.at(id);
    EXPECT_NO_THROW((void)grid(0, 1));  // an outer line is held
    try {
        (void)grid(1, 1);
        FAIL() << "an inner value came from a changed file";
    } catch (const contracts::CompilerError& error) {
        EXPECT_EQ(std::string(error.what()), "SHA-256 mismatch: terrain/" + id + ".json");
    }
}

TEST(RowsNear, NameEachSampledCellsRowsAndOneMoreOnEitherSide) {
    using Rows = std::vector<std::size_t>;
    EXPECT_EQ(rows_near({}, 2.0, 10), Rows{});
    EXPECT_EQ(rows_near({0.0}, 2.0, 10), (Rows{1, 2}));         // rows 0 to 2, the outer one held anyway
    EXPECT_EQ(rows_near({5.0}, 2.0, 10), (Rows{1, 2, 3, 4}));   // cell 2
    EXPECT_EQ(rows_near({-1.0}, 2.0, 10), (Rows{1, 2}));        // clamped onto the north edge
    EXPECT_EQ(rows_near({18.0, 1e300}, 2.0, 10), (Rows{7, 8}));  // the last cell, and past it
    EXPECT_EQ(rows_near({std::numeric_limits<double>::quiet_NaN()}, 2.0, 10), Rows{});
    EXPECT_EQ(rows_near({5.0}, 2.0, 2), Rows{});  // no inner rows
}

}  // namespace
}  // namespace veldrane::validation
