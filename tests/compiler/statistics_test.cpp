/*
 * Checks the statistics record made from a patch's heights and the warnings drawn from such a
 * record. Small grids worked out by hand fix the meaning of each value, with patch() building the
 * input, while record() builds a record directly so that warning thresholds can be tested without
 * a grid. The last test feeds the same generated patches to patch_statistics and to the plain
 * reference_statistics, and compares the two records through bits_of, which sees differences that
 * == on doubles does not.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compiler/statistics.hpp"
#include "geometry/sampling.hpp"

namespace veldrane::compiler {
namespace {

using contracts::Grid;
using contracts::Json;
using contracts::JsonObject;
using geometry::Patch;
using geometry::PatchKind;

// The first row sets the width of the grid, so there must be at least one row and all rows must
// have the same length.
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
            // A whole number such as 12.0 must still be held as a real, not as an integer.
            EXPECT_TRUE(member.value.is_real()) << member.key;
        }
    }
    EXPECT_TRUE(terrain_warnings(record, Json(45)).empty());
}

TEST(PatchStatistics, OvershootAgainstTheBoundarySamples) {
    // West and east edges hold 5 and 8; the north edge's middle reaches 9, the centre 4.5.
    const std::vector<std::vector<double>> strip = {{5, 9, 6, 8}, {5, 4.5, 7, 8}, {5, 6, 6, 8}};
    // For a transition patch the parity of lattice_row chooses the boundary: even rows are
    // measured against the west and east edges, odd rows against the north and south edges. A
    // corner patch is measured against its four corner samples, and a source patch has no
    // overshoot at all.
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
        // Exact comparison works because the winning differences, such as 9 - 8 and 10 - 9.5, have
        // no rounding error. The inexact 13.4 - 13 loses to 0.5 and never reaches the record.
        EXPECT_EQ(record.at("overshoot_m").as_real(), c.overshoot)
            << geometry::kind_name(c.kind) << " in lattice row " << c.lattice_row;
    }
    // Uses the corner case again under a real identifier, since the warning text begins with it.
    // With a threshold of 90 degrees no slope warning can join in, because the slope of a height
    // grid stays below vertical.
    const Json corner = patch_statistics(patch("corner-1-1", PatchKind::corner, 1, cases[4].heights), 1.0);
    EXPECT_EQ(corner.at("minimum_elevation_m").as_real(), 9.5);
    EXPECT_EQ(corner.at("maximum_elevation_m").as_real(), 13.4);
    EXPECT_EQ(terrain_warnings(corner, Json(90)),
              std::vector<std::string>{"corner-1-1: Hermite terrain overshoots source boundary elevation range by 0.5 m"});
}

TEST(PatchStatistics, SameRecordFromTheSameGrid) {
    const auto heights = std::vector<std::vector<double>>{{0.1, 0.7, 0.3}, {0.2, 0.9, 0.4}};
    // The two patches hold equal values in separate grids, so the record may depend on the values
    // but not on which grid object holds them.
    const Patch a = patch("strip-0-1", PatchKind::transition, 0, heights);
    const Patch b = patch("strip-0-1", PatchKind::transition, 0, heights);
    EXPECT_EQ(patch_statistics(a, 0.3), patch_statistics(b, 0.3));
}

// Only the slope and the overshoot vary between the warning cases; the elevations are fixed
// fillers that appear in none of the expected texts.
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
    // Both limits are exclusive: a slope of exactly 45 passes a threshold of 45, and an overshoot
    // of exactly 1e-09 m passes too. Numbers in the texts carry six significant digits, so
    // 12.3456789 is written as 12.3457 and 1.0000001e-09 as 1e-09. When both warnings apply, the
    // slope comes first.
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

namespace veldrane::compiler {
namespace {

// The record as its definition reads, value by value in row order, for comparison bit for
// bit with the one pass over rows: ranges keep the first of equal values, so which zero a
// range of 0.0 and -0.0 holds depends on the order.
Json reference_statistics(const Patch& p, double spacing) {
    const Grid& h = *p.heights;
    const std::size_t rows = h.rows(), columns = h.columns();
    // Starting from the first sample, std::min and std::max return their first argument on a tie,
    // so the value met earlier stays. For 0.0 followed by -0.0, both ends of the range remain 0.0.
    double low = h(0, 0), high = h(0, 0);
    for (std::size_t z = 0; z < rows; ++z)
        for (std::size_t x = 0; x < columns; ++x) {
            low = std::min(low, h(z, x));
            high = std::max(high, h(z, x));
        }
    double overshoot = 0.0;
    if (p.kind != PatchKind::source) {
        // The north-west sample seeds the list because each kind of boundary contains it. The edge
        // loops below add it a second time, which changes nothing, as a tie keeps the earlier
        // value.
        std::vector<double> boundary{h(0, 0)};
        if (p.kind == PatchKind::corner) {
            // North-east, south-west, south-east: the order in which a pass over the rows meets
            // the corners.
            boundary.insert(boundary.end(), {h(0, columns - 1), h(rows - 1, 0), h(rows - 1, columns - 1)});
        } else if (p.lattice_row % 2 == 0) {
            // The whole west edge goes in before the east edge. A pass over rows meets the two
            // edges alternately, so it has to settle ties between them as this order does.
            for (std::size_t z = 0; z < rows; ++z) boundary.push_back(h(z, 0));
            for (std::size_t z = 0; z < rows; ++z) boundary.push_back(h(z, columns - 1));
        } else {
            for (std::size_t x = 0; x < columns; ++x) boundary.push_back(h(0, x));
            for (std::size_t x = 0; x < columns; ++x) boundary.push_back(h(rows - 1, x));
        }
        double b_low = boundary[0], b_high = boundary[0];
        for (double v : boundary) {
            b_low = std::min(b_low, v);
            b_high = std::max(b_high, v);
        }
        // Boundary samples belong to the grid, so neither difference is below zero. With 0.0
        // listed first, a patch that stays within its boundary range gets a positive zero.
        overshoot = std::max({0.0, b_low - low, high - b_high});
    }
    return JsonObject{{"patch_id", p.identifier},
                      {"minimum_elevation_m", low},
                      {"maximum_elevation_m", high},
                      {"maximum_triangle_slope_degrees", geometry::triangle_max_slope(h, spacing)},
                      {"overshoot_m", overshoot}};
}

// Writes each real as the integer value of its bits, since == would call 0.0 and -0.0 equal. The
// identifier is skipped, and the order of the members counts as well.
std::string bits_of(const Json& record) {
    std::string text;
    for (const auto& member : record.as_object())
        if (member.value.is_real()) text += member.key + "=" + std::to_string(std::bit_cast<std::uint64_t>(member.value.as_real())) + " ";
    return text;
}

// Every width from 2 to 13 columns (whole pairs of lanes and the remainders), every kind,
// grids of few distinct values with both zeros among them, so that ties and the zeros' signs
// decide; and grids of random values.
TEST(PatchStatistics, OnePassOverRowsGivesTheRecordOfTheDefinitionBitForBit) {
    // A fixed seed makes each run draw the same grids, so a failing trial can be repeated.
    std::mt19937_64 random(5);
    std::uniform_int_distribution<int> few(-2, 2);
    std::uniform_real_distribution<double> any(-50.0, 900.0);
    struct Kind { PatchKind kind; std::int64_t lattice_row; };
    const Kind kinds[] = {{PatchKind::source, 0}, {PatchKind::transition, 0}, {PatchKind::transition, 1},
                          {PatchKind::corner, 1}};
    // 12 widths, 3 heights, 40 trials and 4 kinds make 5,760 grids, each filled with fresh values.
    for (std::size_t columns = 2; columns <= 13; ++columns)
        for (std::size_t rows : {2u, 3u, 7u})
            for (int trial = 0; trial < 40; ++trial)
                for (const Kind& k : kinds) {
                    std::vector<std::vector<double>> values(rows, std::vector<double>(columns));
                    for (auto& row : values)
                        for (double& v : row) {
                            const int pick = few(random);
                            // Even trials draw from -2, -1, 2 and the two zeros: a pick of 0 gives
                            // 0.0 and a pick of 1 gives -0.0. Odd trials use the wide range, where
                            // ties are unlikely.
                            v = trial % 2 == 0 ? (pick == 0 ? 0.0 : pick == 1 ? -0.0 : pick) : any(random);
                        }
                    const Patch p = patch("strip-1-2", k.kind, k.lattice_row, values);
                    const Json expected = reference_statistics(p, 1.5);
                    const Json record = patch_statistics(p, 1.5);
                    // Stops at the first mismatch, so the message names the one grid size, kind
                    // and trial to look at.
                    ASSERT_EQ(bits_of(record), bits_of(expected))
                        << geometry::kind_name(k.kind) << " " << rows << " by " << columns << ", trial " << trial;
                }
}

}  // namespace
}  // namespace veldrane::compiler
