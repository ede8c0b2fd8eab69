// The engines' sizes for grids of every kind: Epic's recommended landscapes and their
// tiles, Unity's tile sizes, the limits of both, and the small rules the kits share.
#include "export/kits/kit_plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contracts/error.hpp"
#include "export/kits/kit_tiles.hpp"

namespace veldrane::exporter {
namespace {

std::string refusal(auto plan) {
    try {
        plan();
    } catch (const contracts::CompilerError& error) {
        return error.message();
    }
    return "accepted";
}

TEST(UnrealPlan, EveryRecommendedSizeIsWholeComponentsAndWholeTiles) {
    for (const UnrealLandscape& landscape : unreal_landscapes()) {
        EXPECT_EQ(landscape.resolution, landscape.components * landscape.component_quads() + 1);
        const UnrealPlan plan = unreal_plan(landscape.resolution, 2);
        EXPECT_EQ(plan.landscape.resolution, landscape.resolution);
        EXPECT_EQ(plan.tiles * (plan.tile_samples - 1) + 1, landscape.resolution);
        EXPECT_EQ(plan.tiles * plan.tile_components, landscape.components);
        EXPECT_LE(plan.tile_samples, 1017);
    }
}

TEST(UnrealPlan, TakesTheSmallestRecommendedLandscapeThatHoldsTheGrid) {
    struct Case {
        std::int64_t points_x, points_z;
        std::int64_t resolution, section_quads, components, tiles, tile_samples, padding_columns, padding_rows;
    };
    const std::vector<Case> cases{
        {2, 2, 127, 63, 1, 1, 127, 125, 125},
        {127, 127, 127, 63, 1, 1, 127, 0, 0},
        {128, 5, 253, 63, 2, 1, 253, 125, 248},
        {307, 307, 505, 63, 4, 1, 505, 198, 198},
        {3, 1009, 1009, 63, 8, 1, 1009, 1006, 0},
        {1010, 7, 2017, 63, 16, 2, 1009, 1007, 2010},
        {4033, 4033, 4033, 63, 32, 4, 1009, 0, 0},
        {8009, 3980, 8129, 127, 32, 8, 1017, 120, 4149},  // the benchmark's world at the budget
        {8129, 8129, 8129, 127, 32, 8, 1017, 0, 0},
    };
    for (const Case& c : cases) {
        const UnrealPlan plan = unreal_plan(c.points_x, c.points_z);
        const std::string shown = std::to_string(c.points_x) + " x " + std::to_string(c.points_z);
        EXPECT_EQ(plan.landscape.resolution, c.resolution) << shown;
        EXPECT_EQ(plan.landscape.section_quads, c.section_quads) << shown;
        EXPECT_EQ(plan.landscape.sections_per_side, 2) << shown;
        EXPECT_EQ(plan.landscape.components, c.components) << shown;
        EXPECT_EQ(plan.tiles, c.tiles) << shown;
        EXPECT_EQ(plan.tile_samples, c.tile_samples) << shown;
        EXPECT_EQ(plan.padding_columns, c.padding_columns) << shown;
        EXPECT_EQ(plan.padding_rows, c.padding_rows) << shown;
    }
}

TEST(UnityPlan, TakesTheFewestTilesAndOfThemTheLeastPadding) {
    struct Case {
        std::int64_t points_x, points_z;
        std::int64_t tile_samples, tiles_x, tiles_z, padding_columns, padding_rows;
    };
    const std::vector<Case> cases{
        {2, 2, 33, 1, 1, 31, 31},
        {33, 33, 33, 1, 1, 0, 0},
        {34, 3, 65, 1, 1, 31, 62},
        {307, 307, 513, 1, 1, 206, 206},
        {4097, 4097, 4097, 1, 1, 0, 0},
        {4098, 9, 4097, 2, 1, 4095, 4088},
        {8009, 3980, 4097, 2, 1, 184, 117},  // the benchmark's world at the budget
        {65537, 2, 4097, 16, 1, 0, 4095},
    };
    for (const Case& c : cases) {
        const UnityPlan plan = unity_plan(c.points_x, c.points_z);
        const std::string shown = std::to_string(c.points_x) + " x " + std::to_string(c.points_z);
        EXPECT_EQ(plan.tile_samples, c.tile_samples) << shown;
        EXPECT_EQ(plan.tiles_x, c.tiles_x) << shown;
        EXPECT_EQ(plan.tiles_z, c.tiles_z) << shown;
        EXPECT_EQ(plan.alphamap_resolution, c.tile_samples - 1) << shown;
        EXPECT_EQ(plan.padding_columns, c.padding_columns) << shown;
        EXPECT_EQ(plan.padding_rows, c.padding_rows) << shown;
        EXPECT_LT(plan.padding_columns, plan.tile_samples - 1) << shown;
        EXPECT_LT(plan.padding_rows, plan.tile_samples - 1) << shown;
    }
}

TEST(KitPlans, RefuseWorldsBeyondTheEnginesLimitsWithOneLine) {
    EXPECT_EQ(refusal([] { unreal_plan(8130, 2); }),
              "World too large for an Unreal landscape: 8130 by 2 vertices; the largest recommended landscape is 8129 "
              "by 8129");
    EXPECT_EQ(refusal([] { unreal_plan(5, 9000); }),
              "World too large for an Unreal landscape: 5 by 9000 vertices; the largest recommended landscape is 8129 "
              "by 8129");
    EXPECT_EQ(refusal([] { unity_plan(65538, 2); }),
              "World too large for Unity terrain tiles: 65538 by 2 vertices need 17 by 1 tiles of 4097 samples; at "
              "most 16 along each axis");
    EXPECT_EQ(refusal([] { unity_plan(2, 70000); }),
              "World too large for Unity terrain tiles: 2 by 70000 vertices need 1 by 18 tiles of 4097 samples; at "
              "most 16 along each axis");
}

TEST(TexelWeights, AreTheCornersMeanRoundedToASumOf255) {
    struct Case {
        std::vector<int> corner_sums;
        std::vector<int> weights;
    };
    const std::vector<Case> cases{
        {{1020}, {255}},
        {{1020, 0}, {255, 0}},
        {{510, 510}, {128, 127}},        // 127.5 each: the earlier layer takes the unit
        {{765, 255}, {191, 64}},         // 191.25 and 63.75: the larger remainder wins
        {{255, 255, 255, 255}, {64, 64, 64, 63}},
        {{1, 1, 1, 1017}, {1, 0, 0, 254}},  // 0.25, 0.25, 0.25, 254.25
        {{3, 3, 2, 1012}, {1, 1, 0, 253}},  // 0.75, 0.75, 0.5, 253
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out(c.corner_sums.size());
        texel_weights(c.corner_sums.data(), c.corner_sums.size(), out.data());
        EXPECT_EQ(std::vector<int>(out.begin(), out.end()), c.weights) << ::testing::PrintToString(c.corner_sums);
    }
}

TEST(KitFileStem, KeepsLettersAndDigitsAndNeverAnUnderscore) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Harrow Coast", "harrow-coast"},
        {"north_field 2", "north-field-2"},
        {"  --Ålesund--  ", "lesund"},
        {"___", "terrain"},
        {"", "terrain"},
        {std::string(60, 'a'), std::string(40, 'a')},
    };
    for (const auto& [name, stem] : cases) EXPECT_EQ(kit_file_stem(name, "terrain"), stem) << name;
}

}  // namespace
}  // namespace veldrane::exporter
