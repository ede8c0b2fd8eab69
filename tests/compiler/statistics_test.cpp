#include <gtest/gtest.h>

#include <memory>

#include "compiler/statistics.hpp"

namespace veldrane::compiler {
namespace {

using contracts::Grid;
using contracts::Json;
using contracts::JsonObject;
using geometry::Patch;
using geometry::PatchKind;

Patch patch(std::string id, PatchKind kind, std::int64_t lattice_row, std::vector<std::vector<double>> rows) {
    Patch p;
    p.identifier = std::move(id);
    p.kind = kind;
    p.lattice_row = lattice_row;
    p.heights = std::make_shared<Grid>(rows.size(), rows.front().size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j) (*p.heights)(i, j) = rows[i][j];
    p.dx = p.dz = p.dxz = p.heights;  // the statistics read heights only
    return p;
}

TEST(PatchStatistics, LevelSourcePatch) {
    const Json record = patch_statistics(patch("map-0-0", PatchKind::source, 0, {{12, 12}, {12, 12}}), 2.0);
    EXPECT_EQ(record, Json(JsonObject{{"patch_id", "map-0-0"},
                                      {"minimum_elevation_m", 12.0},
                                      {"maximum_elevation_m", 12.0},
                                      {"maximum_triangle_slope_degrees", 0.0},
                                      {"overshoot_m", 0.0}}));
    EXPECT_EQ(record.as_object().size(), 5u);
    for (const auto& member : record.as_object()) {
        if (member.key != "patch_id") {
            EXPECT_TRUE(member.value.is_real()) << member.key;
        }
    }
    EXPECT_TRUE(terrain_warnings(record, Json(45)).empty());
}

TEST(PatchStatistics, OvershootAgainstTheBoundarySamples) {
    // West and east edges hold 5 and 8; the north edge's middle reaches 9, the centre 4.5.
    const std::vector<std::vector<double>> strip = {{5, 9, 6, 8}, {5, 4.5, 7, 8}, {5, 6, 6, 8}};
    struct Case { PatchKind kind; std::int64_t lattice_row; std::vector<std::vector<double>> heights; double overshoot; };
    const Case cases[] = {
        {PatchKind::source, 0, strip, 0.0},
        {PatchKind::transition, 0, strip, 1.0},  // west and east span 5 to 8: 9 - 8 beats 5 - 4.5
        {PatchKind::transition, 1, strip, 0.5},  // north and south span 5 to 9: only 5 - 4.5
        {PatchKind::transition, 0, {{5, 6, 8}, {5, 7, 8}}, 0.0},
        // Corners 10, 12, 11, 13; the dip of 0.5 below 10 outweighs the rise of 0.4 above 13.
        {PatchKind::corner, 1, {{10, 11, 12}, {9.5, 13.4, 12}, {11, 12, 13}}, 0.5},
    };
    for (const Case& c : cases) {
        const Json record = patch_statistics(patch("p", c.kind, c.lattice_row, c.heights), 1.0);
        EXPECT_EQ(record.at("overshoot_m").as_real(), c.overshoot)
            << geometry::kind_name(c.kind) << " in lattice row " << c.lattice_row;
    }
    const Json corner = patch_statistics(patch("corner-1-1", PatchKind::corner, 1, cases[4].heights), 1.0);
    EXPECT_EQ(corner.at("minimum_elevation_m").as_real(), 9.5);
    EXPECT_EQ(corner.at("maximum_elevation_m").as_real(), 13.4);
    EXPECT_EQ(terrain_warnings(corner, Json(90)),
              std::vector<std::string>{"corner-1-1: Hermite terrain overshoots source boundary elevation range by 0.5 m"});
}

TEST(PatchStatistics, SameRecordFromTheSameGrid) {
    const auto heights = std::vector<std::vector<double>>{{0.1, 0.7, 0.3}, {0.2, 0.9, 0.4}};
    const Patch a = patch("strip-0-1", PatchKind::transition, 0, heights);
    const Patch b = patch("strip-0-1", PatchKind::transition, 0, heights);
    EXPECT_EQ(patch_statistics(a, 0.3), patch_statistics(b, 0.3));
}

Json record(double slope, double overshoot) {
    return JsonObject{{"patch_id", "strip-0-1"},
                      {"minimum_elevation_m", 0.0},
                      {"maximum_elevation_m", 1.0},
                      {"maximum_triangle_slope_degrees", slope},
                      {"overshoot_m", overshoot}};
}

TEST(TerrainWarnings, ThresholdsAndTexts) {
    using Lines = std::vector<std::string>;
    struct Case { double slope; Json threshold; double overshoot; Lines lines; };
    const Case cases[] = {
        {45.0, 45, 0.0, {}},
        {45.000001, 45, 0.0, {"strip-0-1: triangle slope exceeds 45 degrees"}},
        {31.0, 30.5, 0.0, {"strip-0-1: triangle slope exceeds 30.5 degrees"}},
        {20.0, 12.3456789, 0.0, {"strip-0-1: triangle slope exceeds 12.3457 degrees"}},
        {10.0, 45, 1e-09, {}},
        {10.0, 45, 1.0000001e-09, {"strip-0-1: Hermite terrain overshoots source boundary elevation range by 1e-09 m"}},
        {60.0, 45.0, 2.5,
         {"strip-0-1: triangle slope exceeds 45 degrees",
          "strip-0-1: Hermite terrain overshoots source boundary elevation range by 2.5 m"}},
    };
    for (const Case& c : cases) EXPECT_EQ(terrain_warnings(record(c.slope, c.overshoot), c.threshold), c.lines);
}

}  // namespace
}  // namespace veldrane::compiler
