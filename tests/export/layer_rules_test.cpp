/*
 * Checks how a land-use kind becomes a name fit for a file, and how a world's scenery is sorted
 * into an ordered list of layers with their items, sources and widths. The second test builds its
 * scenery by hand from region() and plain line entries, wraps it into a one-patch world with
 * world_with(), and passes that to world_layers(). Its later checks pick layers by position, so
 * they make sense just while the list of names compared first holds.
 */
#include "export/layers/layer_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veldrane::exporter {
namespace {

TEST(LayerNames, AreTheKindMadeSafeForAFileName) {
    struct Case {
        std::string kind, name;
    };
    const std::vector<Case> cases{
        {"meadow", "meadow"},         {"Wood land", "wood-land"},   {"  rough--grass  ", "rough-grass"},
        {"Ærø grass", "r-grass"},     {"zone 7/b", "zone-7-b"},     {"", "kind"},
        {"???", "kind"},              {"ALLCAPS", "allcaps"},       {"a.b_c", "a-b-c"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_safe_name(c.kind), c.name) << c.kind;
}

// A world of one flat patch, with scenery made to meet every rule.
World world_with(Scenery scenery) {
    TerrainPatch patch;
    patch.id = "map-0-0";
    patch.heights = contracts::Grid(3, 3, 0.0);
    std::vector<TerrainPatch> patches;
    patches.push_back(std::move(patch));
    // All heights are 0, below the 0.5 given here with source "a"; the water checks expect this
    // one patch and that source.
    return World{"test", WorldGrid(1.0, 1, 1, std::move(patches)), {}, {{0, std::string("a"), 0.5}}, std::move(scenery)};
}

// Leaving out the last argument makes a region without a kind, which for land use ends up in
// "unclassified".
SceneryRegion region(RegionKind kind, const std::string& id, const std::string& source,
                     std::optional<std::string> land_use_kind = std::nullopt) {
    return {kind, {id, source, ""}, {{0, 0}, {1, 0}, {1, 1}}, std::move(land_use_kind)};
}

TEST(LayerRules, OrderTheLayersByPriorityAndGiveEveryKindAUniqueName) {
    Scenery scenery;
    scenery.sources = {"a", "b"};
    scenery.regions = {
        region(RegionKind::land_use, "b:entity:1", "b", "Wood Land"),
        region(RegionKind::place, "b:entity:2", "b"),
        region(RegionKind::land_use, "a:entity:3", "a", "Water"),
        region(RegionKind::land_use, "a:entity:4", "a", "wood land"),
        region(RegionKind::land_use, "a:entity:5", "a"),
        region(RegionKind::land_use, "a:entity:6", "a", "Wood Land"),
        region(RegionKind::place, "a:entity:7", "a"),
    };
    scenery.lines = {
        {LineKind::road, {"a:entity:8", "a", ""}, {{0, 0}, {1, 1}}, 6.0},
        {LineKind::road, {"a:entity:9", "a", ""}, {{0, 0}, {1, 1}}, std::nullopt},
        {LineKind::road, {"b:entity:10", "b", ""}, {{0, 0}, {1, 1}}, -2.0},
        {LineKind::hedgerow, {"b:entity:11", "b", ""}, {{0, 0}, {1, 1}}, std::nullopt},
        {LineKind::hedgerow, {"b:entity:12", "b", ""}, {{0, 0}, {1, 1}}, 0.8},
    };
    const World world = world_with(std::move(scenery));
    const std::vector<Layer> layers = world_layers(world);

    std::vector<std::string> names;
    for (const Layer& layer : layers) names.push_back(layer.name);
    // Land-use layers come in the order in which their kinds first appear: "Wood Land", "Water",
    // "wood land". Kinds are told apart by case but names are not, so the second wood layer gets
    // "-2"; "Water" gets it too, as the water layer already holds "water".
    EXPECT_EQ(names, (std::vector<std::string>{"road", "water", "hedgerow", "settlement", "wood-land", "water-2",
                                               "wood-land-2", "unclassified", "base"}));
    // The kinds as written; regions of one kind together, in their order.
    EXPECT_EQ(layers[4].kind, "Wood Land");
    EXPECT_EQ(layers[4].item_ids, (std::vector<std::string>{"b:entity:1", "a:entity:6"}));
    EXPECT_EQ(layers[6].kind, "wood land");
    EXPECT_EQ(layers[7].kind, std::nullopt);
    // Sources in layout order, whatever order their items came in.
    EXPECT_EQ(layers[4].source_ids, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(layers[3].item_ids, (std::vector<std::string>{"b:entity:2", "a:entity:7"}));
    EXPECT_EQ(layers[3].source_ids, (std::vector<std::string>{"a", "b"}));
    // Widths: a road's own where positive, else the defaults.
    ASSERT_EQ(layers[0].lines.size(), 3u);
    EXPECT_EQ(layers[0].lines[0].width_m, 6.0);
    EXPECT_EQ(layers[0].lines[1].width_m, DEFAULT_ROAD_WIDTH_M);
    EXPECT_EQ(layers[0].lines[2].width_m, DEFAULT_ROAD_WIDTH_M);
    ASSERT_EQ(layers[2].lines.size(), 2u);
    EXPECT_EQ(layers[2].lines[0].width_m, DEFAULT_HEDGEROW_WIDTH_M);
    EXPECT_EQ(layers[2].lines[1].width_m, 0.8);
    // Water: the patches under the water regions, and their sources.
    EXPECT_EQ(layers[1].item_ids, (std::vector<std::string>{"map-0-0"}));
    EXPECT_EQ(layers[1].source_ids, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(layers.back().outlines.empty());
    EXPECT_TRUE(layers.back().collection.empty());
}

}  // namespace
}  // namespace veldrane::exporter
