/*
 * Pins down how a source's elevations are shifted so that its sea level lands on a policy's
 * target. The tests climb from effective_elevation, which works on metadata alone, to
 * transform_source, which moves a bundle's heights by the same offset, and end with
 * source_elevation_record, which condenses the values into a record. Metadata numbers travel as
 * Json because integer or real kind is part of the expected result. Refusals are matched by their
 * exact message.
 */
#include <gtest/gtest.h>

#include <bit>
#include <memory>

#include "contracts/error.hpp"
#include "elevation/sea_level.hpp"

namespace veldrane::elevation {
namespace {

using contracts::Json;
using contracts::JsonObject;

// Taking Json and not double keeps the kind of each literal: metadata(-5, 40, 12, 2.5) holds three
// integers and one real, and the kind checks below depend on that.
Json metadata(Json minimum, Json maximum, Json sea_level, Json lowland) {
    return JsonObject{{"minimum_elevation_m", minimum},
                      {"maximum_elevation_m", maximum},
                      {"sea_level_m", sea_level},
                      {"lowland_reference_elevation_m", lowland}};
}

Json normalize(Json target) { return JsonObject{{"mode", "normalize"}, {"target_sea_level_m", target}}; }
const Json PRESERVE = JsonObject{{"mode", "preserve"}};

TEST(EffectiveElevation, PreserveGivesAFloatZeroOffset) {
    const Elevation e = effective_elevation(metadata(-5, 40, 12, 2.5), PRESERVE);
    // Kind and value are checked apart, so nothing rests on whether Json equality tells 0 from
    // 0.0. Under preserve, integer inputs come back as reals too, -5 as -5.0.
    EXPECT_TRUE(e.vertical_offset_m.is_real());
    EXPECT_EQ(e.vertical_offset_m.as_real(), 0.0);
    for (const auto& member : e.compiled_elevation.as_object()) EXPECT_TRUE(member.value.is_real()) << member.key;
    EXPECT_EQ(e.compiled_elevation, metadata(-5.0, 40.0, 12.0, 2.5));
    // A policy-less version 2 layout reads as "preserve"; any other mode leaves sources too.
    EXPECT_EQ(effective_elevation(metadata(-5, 40, 12, 2.5), JsonObject{}).vertical_offset_m, Json(0.0));
}

TEST(EffectiveElevation, NormalizeKeepsNumberKinds) {
    struct Case { Json sea_level, target, offset; };
    // The offset is target minus sea level. A real target makes it real even from an integer sea
    // level: 12 to 0 gives -12, but 12 to 0.0 gives -12.0.
    for (const Case& c : {Case{12.5, 0.0, -12.5}, Case{-3.25, 0.0, 3.25}, Case{12, 0, -12}, Case{12, 0.0, -12.0},
                          Case{2, 7, 5}}) {
        const Elevation e = effective_elevation(metadata(-20, 40, c.sea_level, -1), normalize(c.target));
        EXPECT_EQ(e.vertical_offset_m, c.offset);
        EXPECT_EQ(e.vertical_offset_m.kind(), c.offset.kind());
        // Adding the offset back must reproduce the target exactly, in the target's own kind.
        const Json& compiled_sea = e.compiled_elevation.at("sea_level_m");
        EXPECT_EQ(compiled_sea, c.target);
        EXPECT_EQ(compiled_sea.kind(), c.target.kind());
    }
    // Integer offset: integer metadata values stay integers, float ones stay floats.
    const Elevation e = effective_elevation(metadata(-20, 40.5, 12, -1), normalize(0));
    // The offset is -12, so the integer -20 becomes -32 and stays an integer, while the real 40.5
    // becomes 28.5.
    EXPECT_TRUE(e.compiled_elevation.at("minimum_elevation_m").is_integer());
    EXPECT_EQ(e.compiled_elevation.at("maximum_elevation_m"), Json(28.5));
    EXPECT_TRUE(e.compiled_elevation.at("maximum_elevation_m").is_real());
    EXPECT_EQ(e.compiled_elevation.at("lowland_reference_elevation_m"), Json(-13));
}

TEST(EffectiveElevation, Refusals) {
    struct Case { Json metadata, policy; const char* message; };
    // In the third case the offset is 0 and both ends stay finite, but the width, 3.4e308,
    // overflows a double. In the fourth the maximum overflows at 2.7e308, in the fifth the offset
    // itself at -3.4e308. The last two have a zero offset: sea level 11 lies above the maximum 10,
    // and lowland -1 below the minimum 0.
    const Case cases[] = {
        // 2.5 + (0.1 - 2.5) lands six units in the last place above 0.1.
        {metadata(0, 10, 2.5, 1), normalize(0.1), "Common sea level cannot be represented after vertical translation"},
        // 0 + 1 and 1e-20 + 1 are both 1.
        {metadata(0, 1e-20, 0, 0), normalize(1), "Invalid compiled elevation range after vertical translation"},
        {metadata(-1.7e308, 1.7e308, 0, 0), normalize(0.0), "Invalid compiled elevation range after vertical translation"},
        {metadata(0, 1e308, 0, 0), normalize(1.7e308), "Non-finite vertical offset or compiled elevation"},
        {metadata(0, 1.7e308, 1.7e308, 0), normalize(-1.7e308), "Non-finite vertical offset or compiled elevation"},
        {metadata(0, 10, 11, 0), PRESERVE, "Compiled sea/lowland reference outside elevation range"},
        {metadata(0, 10, 5, -1), normalize(5), "Compiled sea/lowland reference outside elevation range"},
    };
    // ADD_FAILURE does not leave the test, so one accepted case does not hide the rest.
    for (const Case& c : cases) {
        try {
            effective_elevation(c.metadata, c.policy);
            ADD_FAILURE() << "accepted, expected " << c.message;
        } catch (const contracts::CompilerError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_NE(2.5 + (0.1 - 2.5), 0.1);  // the fixture's premise
}

bundle::Bundle source(std::vector<double> heights, Json meta) {
    bundle::Bundle b;
    b.identifier = "north-moor";
    b.metadata = std::make_shared<const Json>(std::move(meta));
    b.heights = std::make_shared<contracts::Grid>(1, heights.size());
    b.heights->values().assign(heights.begin(), heights.end());
    b.scenery = std::make_shared<const Json>(JsonObject{});
    b.warnings = {"kept"};
    return b;
}

TEST(TransformSource, TranslatesANewGridAndSharesTheRest) {
    const bundle::Bundle original = source({12.5, 20.0, -0.25}, metadata(-1, 30, 12.5, 0));
    const TranslatedSource moved = transform_source(original, normalize(0.0));
    EXPECT_EQ(moved.vertical_offset_m, Json(-12.5));
    EXPECT_EQ(moved.compiled_elevation.at("sea_level_m"), Json(0.0));
    // These sums are exact in binary floating point, so plain equality is enough: 20.0 - 12.5 is
    // 7.5 and -0.25 - 12.5 is -12.75.
    EXPECT_EQ(moved.bundle.heights->values(), (contracts::GridValues{0.0, 7.5, -12.75}));
    EXPECT_EQ(original.heights->values(), (contracts::GridValues{12.5, 20.0, -0.25}));
    // Comparing the pointers, not the contents, shows that the grid is a new object while metadata
    // and scenery are the very same ones. The shared metadata therefore still holds the
    // untranslated elevations.
    EXPECT_NE(moved.bundle.heights, original.heights);
    EXPECT_EQ(moved.bundle.metadata, original.metadata);
    EXPECT_EQ(moved.bundle.scenery, original.scenery);
    EXPECT_EQ(moved.bundle.identifier, original.identifier);
    EXPECT_EQ(moved.bundle.warnings, original.warnings);

    // Preserving adds 0.0: the heights keep their values.
    const TranslatedSource kept = transform_source(source({-0.0, 3.0}, metadata(-1, 30, 12, 0)), PRESERVE);
    EXPECT_EQ(kept.bundle.heights->values(), (contracts::GridValues{0.0, 3.0}));
}

TEST(TransformSource, RefusesNonFiniteHeights) {
    try {
        // The metadata must pass its own checks for the heights to be reached: 1e300 + 1e308 is
        // finite and still above the new minimum of 1e308. Only the height 1.7e308 + 1e308
        // overflows.
        transform_source(source({1.0, 1.7e308}, metadata(0, 1e300, 0, 0)), normalize(1e308));
        FAIL() << "accepted";
    } catch (const contracts::CompilerError& e) {
        EXPECT_STREQ(e.what(), "Non-finite translated terrain: north-moor");
    }
}

TEST(SourceElevationRecord, CopiesValuesWithTheirKinds) {
    const Json entry = JsonObject{
        {"id", "north-moor"},
        {"terrain_metadata", metadata(-1, 30, 12, 0)},
        {"vertical_offset_m", 0.0},
        {"compiled_elevation", metadata(-1.0, 30.0, 12.0, 0.0)},
    };
    // The original sea level comes from terrain_metadata and the compiled one from
    // compiled_elevation; integer 12 against real 12.0 shows that neither is converted on the way.
    const Json record = source_elevation_record(entry);
    EXPECT_EQ(record, Json(JsonObject{{"source_id", "north-moor"},
                                      {"original_sea_level_m", 12},
                                      {"compiled_sea_level_m", 12.0},
                                      {"vertical_offset_m", 0.0}}));
    EXPECT_TRUE(record.at("original_sea_level_m").is_integer());
    EXPECT_TRUE(record.at("compiled_sea_level_m").is_real());
    EXPECT_EQ(record.as_object().size(), 4u);
}

}  // namespace
}  // namespace veldrane::elevation
