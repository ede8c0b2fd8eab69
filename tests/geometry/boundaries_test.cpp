/*
 * Checks the seam records derived from a lattice of terrain patches, in which sources alternate
 * with two-cell strips and corner patches. A helper samples an analytic surface into patches and
 * passes those same patches to shared_boundaries, so tests can hold records and patches against
 * each other. Deliberately damaged patches show which mismatches are refused and with which
 * message. The last tests call the normal and placement functions directly, pinning signed zeros
 * and the exact products that let neighbouring patches agree on a vertex.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>

#include "contracts/error.hpp"
#include "geometry/boundaries.hpp"
#include "geometry/lattice.hpp"
#include "geometry/placement.hpp"
#include "geometry/terrain_fixture.hpp"

namespace veldrane::geometry {
namespace {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;
using test_support::surface_layout;

// Varies along both axes, so reading a wrong row or column gives a different height.
double hills(double x, double z) { return 20.0 * std::sin(x / 9.0) + 10.0 * std::cos(z / 7.0); }

struct World {
    std::vector<Patch> patches;
    JsonArray records;
};

// The spacing stays a Json because its integer or real kind has to reach the records, while the
// patch geometry takes the plain number. n counts samples, so the default 3 makes a source two
// cells wide. The literal 2 is the gap width in cells and must be the same in both calls.
World build(std::int64_t rows, std::int64_t columns, const Json& spacing, std::size_t n = 3) {
    World w;
    w.patches = build_patches(surface_layout(rows, columns, n, n, 2, spacing.as_number(), hills),
                              spacing.as_number(), 2);
    w.records = shared_boundaries(w.patches, spacing);
    return w;
}

std::vector<std::string> record_ids(const JsonArray& records) {
    std::vector<std::string> ids;
    for (const Json& r : records) ids.push_back(r.at("id").as_string());
    return ids;
}

TEST(SharedBoundaries, CountsAndOrder) {
    struct Case { std::int64_t rows, columns; std::size_t count; };
    for (const Case& c : {Case{1, 1, 0}, Case{1, 2, 2}, Case{2, 2, 12}, Case{2, 3, 22}, Case{3, 2, 22}}) {
        const World w = build(c.rows, c.columns, Json(1));
        EXPECT_EQ(w.records.size(), c.count) << c.rows << " by " << c.columns;
        // The lattice has 2r-1 rows and 2c-1 columns of patches and one record per adjacent pair:
        // (2r-1)(2c-2) eastwards plus (2r-2)(2c-1) southwards. For 2 by 3 that is 3*4 + 2*5 = 22,
        // the same as 48 - 12 - 18 + 4.
        EXPECT_EQ(static_cast<std::int64_t>(c.count), 8 * c.rows * c.columns - 6 * c.rows - 6 * c.columns + 4);
    }
    // Records follow the patches row by row, east before south. The last lattice column has no
    // east record and the last row no south one, so map-1-1 owns none.
    EXPECT_EQ(record_ids(build(2, 2, Json(1)).records),
              (std::vector<std::string>{"map-0-0:east", "map-0-0:south", "strip-0-1:east", "strip-0-1:south",
                                        "map-0-1:south", "strip-1-0:east", "strip-1-0:south", "corner-1-1:east",
                                        "corner-1-1:south", "strip-1-2:south", "map-1-0:east", "strip-2-1:east"}));
    const World single = build(1, 1, Json(1));
    EXPECT_TRUE(single.patches[0].neighbours.empty());
    EXPECT_TRUE(single.patches[0].boundaries.empty());
}

TEST(SharedBoundaries, RecordAndMapsOfAOneByTwoWorld) {
    const World w = build(1, 2, Json(2), 3);
    const Patch& strip = w.patches[1];
    // Heights are taken from the strip's west column and normals from the source's east column, so
    // the record must match both sides of the seam. The origin is two cells of 2 m, hence x = 4.
    const Json expected_first = JsonObject{
        {"id", "map-0-0:east"},
        {"owner_patch_id", "map-0-0"},
        {"members", JsonArray{JsonObject{{"patch_id", "map-0-0"}, {"side", "east"}},
                              JsonObject{{"patch_id", "strip-0-1"}, {"side", "west"}}}},
        {"origin_m", JsonArray{4, 0}},
        {"axis", "z"},
        {"spacing_m", 2},
        {"heights_m", JsonArray{(*strip.heights)(0, 0), (*strip.heights)(1, 0), (*strip.heights)(2, 0)}},
        {"normals", JsonArray{surface_normal((*w.patches[0].dx)(0, 2), (*w.patches[0].dz)(0, 2)),
                              surface_normal((*w.patches[0].dx)(1, 2), (*w.patches[0].dz)(1, 2)),
                              surface_normal((*w.patches[0].dx)(2, 2), (*w.patches[0].dz)(2, 2))}},
    };
    EXPECT_EQ(w.records[0], expected_first);
    EXPECT_TRUE(w.records[0].at("origin_m")[0].is_integer());
    EXPECT_TRUE(w.records[0].at("spacing_m").is_integer());
    EXPECT_EQ(w.records[1].at("id").as_string(), "strip-0-1:east");
    EXPECT_EQ(w.records[1].at("origin_m"), Json(JsonArray{8, 0}));

    using Sides = std::map<Side, std::string>;
    EXPECT_EQ(w.patches[0].neighbours, (Sides{{Side::east, "strip-0-1"}}));
    EXPECT_EQ(strip.neighbours, (Sides{{Side::east, "map-0-1"}, {Side::west, "map-0-0"}}));
    // Both members of a seam refer to the one record, named after its owner: the strip's west side
    // gives map-0-0:east.
    EXPECT_EQ(strip.boundaries, (Sides{{Side::east, "strip-0-1:east"}, {Side::west, "map-0-0:east"}}));
    EXPECT_EQ(w.patches[2].boundaries, (Sides{{Side::west, "strip-0-1:east"}}));
}

TEST(SharedBoundaries, OriginsKeepTheSpacingKind) {
    // The metres are equal in both worlds and only the number kind differs; even the zero z
    // coordinate has to take the kind of the spacing.
    const World integral = build(1, 2, Json(2));
    const World floating = build(1, 2, Json(2.0));
    const Json& a = integral.records[0].at("origin_m");
    const Json& b = floating.records[0].at("origin_m");
    EXPECT_TRUE(a[0].is_integer() && a[1].is_integer());
    EXPECT_TRUE(b[0].is_real() && b[1].is_real());
    EXPECT_EQ(b[0].as_real(), 4.0);
    EXPECT_TRUE(floating.records[0].at("spacing_m").is_real());
}

TEST(SharedBoundaries, VerticesOnSeveralRecordsAgree) {
    const World w = build(2, 2, Json(1.5), 4);
    // Source corner (3, 3): last sample of map-0-0:east and map-0-0:south, first of
    // strip-0-1:south and strip-1-0:east.
    std::map<std::string, const Json*> by_id;
    for (const Json& r : w.records) by_id[r.at("id").as_string()] = &r;
    auto at = [&](const std::string& id, std::size_t i) {
        const Json& r = *by_id.at(id);
        return std::pair(r.at("heights_m")[i], r.at("normals")[i]);
    };
    const auto reference = at("map-0-0:east", 3);
    for (const auto& [id, i] : {std::pair("map-0-0:south", 3u), std::pair("strip-0-1:south", 0u),
                                std::pair("strip-1-0:east", 0u)}) {
        const auto [height, normal] = at(id, i);
        // Compared as bits because == would accept 0.0 for -0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(height.as_real()),
                  std::bit_cast<std::uint64_t>(reference.first.as_real())) << id;
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(normal[k].as_real()),
                      std::bit_cast<std::uint64_t>(reference.second[k].as_real())) << id;
    }
}

TEST(SharedBoundaries, RefusesPatchesThatDoNotMeet) {
    struct Case { const char* message; void (*damage)(std::vector<Patch>&); };
    // The second case also changes the heights, yet the coordinate message is expected, so extent
    // is judged before values. The third moves one shared sample by 1e-12: heights must be equal
    // exactly, with no tolerance.
    const Case cases[] = {
        {"Boundary coordinate mismatch", [](std::vector<Patch>& p) { p[1].grid_z += 1; }},
        {"Boundary coordinate mismatch", [](std::vector<Patch>& p) { p[1].heights = std::make_shared<contracts::Grid>(4, 3); }},
        {"Boundary height mismatch", [](std::vector<Patch>& p) { (*p[1].heights)(2, 0) += 1e-12; }},
    };
    for (const Case& c : cases) {
        // Built anew for each case, since the damage alters the patches in place.
        auto patches = build_patches(surface_layout(1, 2, 3, 3, 2, 1.0, hills), 1.0, 2);
        c.damage(patches);
        try {
            shared_boundaries(patches, Json(1));
            ADD_FAILURE() << "accepted, expected " << c.message;
        } catch (const contracts::CompilerError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(SharedBoundaries, UnitUpwardNormals) {
    // The normal is (-dx, 1, -dz) over its length, so zero slopes give negative zeros. An equality
    // check cannot see that sign, hence signbit.
    const Json level = surface_normal(0.0, 0.0);
    EXPECT_TRUE(std::signbit(level[0].as_real()));  // -0.0, written as such
    EXPECT_EQ(level[1].as_real(), 1.0);
    EXPECT_TRUE(std::signbit(level[2].as_real()));
    const Json east_rise = surface_normal(1.0, 0.0);
    EXPECT_DOUBLE_EQ(east_rise[0].as_real(), -std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(east_rise[1].as_real(), std::sqrt(0.5));
    EXPECT_TRUE(std::signbit(east_rise[2].as_real()) && east_rise[2].as_real() == 0.0);
    // The length is sqrt(9 + 1 + 16) = sqrt(26).
    const Json steep = surface_normal(-3.0, 4.0);
    EXPECT_DOUBLE_EQ(steep[0].as_real(), 3.0 / std::sqrt(26.0));
    EXPECT_DOUBLE_EQ(steep[2].as_real(), -4.0 / std::sqrt(26.0));
}

TEST(Placement, IntegerIndexTimesSpacing) {
    EXPECT_EQ(origin_m(3, 5, Json(2)), Json(JsonArray{6, 10}));
    EXPECT_TRUE(origin_m(3, 5, Json(2))[0].is_integer());
    // The last two counts are samples, so the far vertex is first + count - 1: x = 1 + 6 - 1 = 6
    // and z = 2 + 5 - 1 = 6.
    const Json b = bounds(1, 2, 6, 5, Json(0.1));
    EXPECT_EQ(b, Json(JsonObject{{"min_x", 1 * 0.1}, {"min_z", 2 * 0.1}, {"max_x", 6 * 0.1}, {"max_z", 6 * 0.1}}));
    EXPECT_TRUE(b.at("min_x").is_real());
    // The same vertex gives the same metres from any patch: 6 * 0.1, never 0.1 + 5 * 0.1.
    EXPECT_EQ(b.at("max_x").as_real(), origin_m(6, 0, Json(0.1))[0].as_real());
    // In doubles 6 * 0.1 is 0.6000000000000001 while the sum gives 0.6.
    EXPECT_NE(b.at("max_x").as_real(), 1 * 0.1 + 5 * 0.1);
}

}  // namespace
}  // namespace veldrane::geometry
