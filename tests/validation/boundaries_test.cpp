#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "contracts/error.hpp"
#include "contracts/json_writer.hpp"
#include "geometry/boundaries.hpp"
#include "geometry/lattice.hpp"
#include "geometry/placement.hpp"
#include "geometry/terrain_fixture.hpp"
#include "validation/boundaries.hpp"

namespace veldrane::validation {
namespace {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

// Uneven terrain between -30 and 30, so that neighbouring samples differ and normals tilt.
double hills(double x, double z) { return 20.0 * std::sin(x / 9.0) + 10.0 * std::cos(z / 7.0); }

// What a package holds of its boundaries: the records, the patch descriptors and the grids.
struct Boundaries {
    JsonArray edges;
    JsonArray descriptors;
    // The grids sit behind shared pointers: a copied Boundaries would share its samples with the
    // original, so tests that alter a grid build a world of their own.
    HeightMap heights;
    Json spacing;

    // The map points into descriptors and is valid only while that array is neither resized nor
    // moved. validate() builds it anew, so changes made by a test are seen, and the temporary
    // lives until the call returns.
    PatchMap patches() const {
        PatchMap map;
        for (const Json& d : descriptors) map.emplace(d.at("id").as_string(), &d);
        return map;
    }
    // Returns a reference for editing in place. An unknown id throws, so a mistyped name fails the
    // test instead of changing nothing.
    Json& descriptor(const std::string& id) {
        for (Json& d : descriptors)
            if (d.at("id").as_string() == id) return d;
        throw std::logic_error("no patch " + id);
    }
    // The reference points into edges and does not survive a push_back or an assignment to that
    // array.
    Json& edge(const std::string& id) {
        for (Json& e : edges)
            if (e.at("id").as_string() == id) return e;
        throw std::logic_error("no record " + id);
    }
    void validate() const { validate_boundaries(edges, patches(), heights, spacing); }
};

// Sides without an entry get no member at all, rather than a null one.
JsonObject side_map(const std::map<geometry::Side, std::string>& sides) {
    JsonObject map;
    for (const auto& [side, id] : sides) map.set(geometry::side_name(side), id);
    return map;
}

// A reconciled world of rows x columns sources of n x n samples, two gap cells apart.
Boundaries world(std::int64_t rows, std::int64_t columns, const Json& spacing = Json(2), std::size_t n = 4) {
    std::vector<geometry::Patch> patches = geometry::build_patches(
        test_support::surface_layout(rows, columns, n, n, 2, spacing.as_number(), hills), spacing.as_number(), 2);
    Boundaries b;
    // The records keep the spacing as the Json value given, so an integer 2 is not turned into 2.0
    // here.
    b.edges = geometry::shared_boundaries(patches, spacing);
    b.spacing = spacing;
    for (const geometry::Patch& p : patches) {
        b.descriptors.push_back(JsonObject{
            {"id", p.identifier},
            {"bounds_m", geometry::bounds(p.grid_x, p.grid_z, static_cast<std::int64_t>(p.nx()),
                                          static_cast<std::int64_t>(p.nz()), spacing)},
            {"neighbours", side_map(p.neighbours)},
            {"boundaries", side_map(p.boundaries)},
        });
        b.heights.emplace(p.identifier, p.heights);
    }
    return b;
}

// Only CompilerError counts as a verdict of the validator. Other exceptions pass through and fail
// the test.
std::string failure(const Boundaries& b) {
    try {
        b.validate();
    } catch (const contracts::CompilerError& e) {
        return e.what();
    }
    return "";
}

// The smallest possible change upward, 2.0 to 2.0000000000000004. Cases that use it show that a
// comparison is exact and has no tolerance.
double next_up(double value) { return std::nextafter(value, INFINITY); }

TEST(ValidateBoundaries, CompiledWorldsPass) {
    // A single source has no neighbour, so an empty list of records is the complete one.
    EXPECT_EQ(failure(world(1, 1)), "");
    EXPECT_TRUE(world(1, 1).edges.empty());
    EXPECT_EQ(failure(world(1, 2)), "");
    EXPECT_EQ(failure(world(2, 2)), "");
    EXPECT_EQ(failure(world(2, 3, Json(1.5))), "");
    // Numbers compare by value: a spacing written 2.0 in the records matches a world's 2.
    Boundaries b = world(2, 2);
    for (Json& e : b.edges) e.as_object().set("spacing_m", 2.0);
    EXPECT_EQ(failure(b), "");
}

TEST(ValidateBoundaries, EachCheckHasItsMessage) {
    struct Case {
        const char* what;
        std::function<void(Boundaries&)> mutate;
        const char* message;
    };
    // The message column names the first check that fires, so these cases also depend on the order
    // of the validator's checks.
    const std::vector<Case> cases = {
        {"repeated id", [](Boundaries& b) { b.edges[1].as_object().set("id", b.edges[0].at("id")); },
         "Duplicate shared boundary ID"},
        {"same patch on both sides",
         [](Boundaries& b) { b.edges[0].at("members").as_array()[1].as_object().set("patch_id", "map-0-0"); },
         "Boundary must connect opposite sides of distinct patches"},
        {"sides not opposite",
         [](Boundaries& b) { b.edges[0].at("members").as_array()[1].as_object().set("side", "east"); },
         "Boundary must connect opposite sides of distinct patches"},
        {"owner second", [](Boundaries& b) { b.edges[0].as_object().set("owner_patch_id", "strip-0-1"); },
         "Boundary owner is not first member"},
        {"spacing off in the last bit", [](Boundaries& b) { b.edges[0].as_object().set("spacing_m", next_up(2.0)); },
         "Boundary spacing differs from world"},
        {"one normal short", [](Boundaries& b) { b.edges[0].at("normals").as_array().pop_back(); },
         "Boundary height/normal counts differ"},
        {"unknown member",
         [](Boundaries& b) {
             // Member and owner change together; otherwise the record would also break the rule
             // that the owner is its first member.
             b.edges[0].at("members").as_array()[0].as_object().set("patch_id", "strip-9-9");
             b.edges[0].as_object().set("owner_patch_id", "strip-9-9");
         },
         "Invalid or repeated boundary member"},
        {"member used by two records",
         [](Boundaries& b) {
             // A copy under a new id, because a repeated id has a message of its own. What remains
             // wrong is that both patch sides are now claimed twice.
             Json copy = b.edge("map-0-0:east");
             copy.as_object().set("id", "again");
             b.edges.push_back(copy);
         },
         "Invalid or repeated boundary member"},
        {"patch does not name the record",
         [](Boundaries& b) { b.descriptor("strip-0-1").at("boundaries").as_object().erase("west"); },
         "Boundary/patch reciprocal references disagree"},
        {"patch names another neighbour",
         [](Boundaries& b) { b.descriptor("map-0-0").at("neighbours").as_object().set("east", "map-0-1"); },
         "Boundary/patch reciprocal references disagree"},
        {"one height too many",
         [](Boundaries& b) {
             // The extra normal keeps both counts equal, so the record gets past the count check
             // and fails on the elevations.
             b.edges[0].at("heights_m").as_array().push_back(0.0);
             b.edges[0].at("normals").as_array().push_back(JsonArray{0.0, 1.0, 0.0});
         },
         "Boundary elevations differ from terrain samples"},
        {"height off in the last bit",
         [](Boundaries& b) {
             Json& h = b.edges[0].at("heights_m").as_array()[1];
             h = next_up(h.as_number());
         },
         "Boundary elevations differ from terrain samples"},
        {"origin off in the last bit",
         [](Boundaries& b) {
             Json& x = b.edges[0].at("origin_m").as_array()[0];
             x = next_up(x.as_number());
         },
         "Boundary coordinates disagree with patch"},
        {"wrong axis", [](Boundaries& b) { b.edges[0].as_object().set("axis", "x"); },
         "Boundary coordinates disagree with patch"},
        {"normal of the junction off in the last bit",
         [](Boundaries& b) {
             // map-0-0:south ends at the source corner that map-0-0:east ended at.
             Json& y = b.edge("map-0-0:south").at("normals").as_array().back().as_array()[1];
             // A change this small stays within the tolerance for unit length, so the normal is
             // still valid by itself and only the comparison with the other record at that corner
             // can object.
             y = next_up(y.as_number());
         },
         "Intersecting shared boundaries disagree"},
        {"record left out", [](Boundaries& b) { b.edges.pop_back(); }, "Missing shared boundary records"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that one mutation does not reach the next.
        Boundaries b = world(2, 2);
        c.mutate(b);
        EXPECT_EQ(failure(b), c.message) << c.what;
    }
}

TEST(ValidateBoundaries, NormalsMustBeUnitAndUpward) {
    struct Case {
        JsonArray normal;
        bool passes;
    };
    const std::vector<Case> cases = {
        {{0.0, 1.0, 0.0}, true},           {{-0.0, 1.0, -0.0}, true},        {{0.0, 1.0 + 5e-10, 0.0}, true},
        {{0.0, 1.0 - 5e-10, 0.0}, true},   {{0.0, 1.0 + 2e-09, 0.0}, false}, {{0.0, 1.0 - 2e-09, 0.0}, false},
        {{0.0, 0.0, 1.0}, false},          {{0.0, -1.0, 0.0}, false},        {{0.6, 0.8, 0.0}, true},
        {{0.8, -0.6, 0.0}, false},
        // Lengths past the double range: an infinite length takes an infinite tolerance.
        {{1e308, 1.0, 0.0}, false},        {{0.0, 1.0, 1e200}, false},       {{0.0, 1e300, 1e300}, false},
        {{-1e155, 1.0, 1e155}, false},     {{0.0, 1.7976931348623157e308, 0.0}, false},
    };
    for (const Case& c : cases) {
        // Position 1 of a 1 by 2 world's first record lies on no other record.
        Boundaries b = world(1, 2);
        b.edges[0].at("normals").as_array()[1] = c.normal;
        EXPECT_EQ(failure(b), c.passes ? "" : "Boundary normal must be unit and upward") << contracts::json_bytes(c.normal);
    }
}

// Numbers of the lines compare by value, integers too: one that no double holds equals no
// height, however close the double it rounds to.
TEST(ValidateBoundaries, IntegersInLinesCompareByValue) {
    struct Case {
        const char* what;
        std::function<void(Json& record)> mutate;
        const char* message;
    };
    // Above 2^53 doubles are two apart, so 2^53 + 1 becomes 2^53 when converted. A validator that
    // converted before comparing would let the second case pass.
    const std::vector<Case> cases = {
        {"height 2^53 as an integer", [](Json& r) { r.at("heights_m").as_array()[1] = Json(9007199254740992LL); }, ""},
        {"height 2^53 + 1, which rounds to 2^53",
         [](Json& r) { r.at("heights_m").as_array()[1] = Json(9007199254740993LL); },
         "Boundary elevations differ from terrain samples"},
        {"normal of integers", [](Json& r) { r.at("normals").as_array()[1] = JsonArray{0, 1, 0}; }, ""},
        {"normal of an integer no double holds",
         [](Json& r) { r.at("normals").as_array()[1] = JsonArray{0, 1, 9007199254740993LL}; },
         "Boundary normal must be unit and upward"},
    };
    for (const Case& c : cases) {
        // Position 1 of a 1 by 2 world's first record lies on no other record; both its patches
        // hold 2^53 there.
        Boundaries b = world(1, 2);
        contracts::Grid& west = *b.heights.at("map-0-0");
        contracts::Grid& east = *b.heights.at("strip-0-1");
        // Row 1 of the west patch's last column and of the east patch's first column are the same
        // point. Both grids and the record must agree there, or the cases that change only a
        // normal would fail on the elevations.
        west(1, west.columns() - 1) = east(1, 0) = 9007199254740992.0;
        b.edges[0].at("heights_m").as_array()[1] = 9007199254740992.0;
        c.mutate(b.edges[0]);
        EXPECT_EQ(failure(b), c.message) << c.what;
    }
}

// Two joins of two 2 by 2 patches each, of level heights 1 and 2, both along z from the
// given origins: the records meet only if their vertex keys do.
Boundaries two_joins(double first_origin_x, double second_origin_x) {
    Boundaries b;
    b.spacing = Json(2.0);
    // Adds two patches and the record between them, with references in both directions so that the
    // reciprocal check passes. For an origin of 5 the west patch spans x from 3 to 5 and the east
    // one from 5 to 7.
    const auto join = [&](const std::string& west, const std::string& east, double origin_x, double height) {
        const std::string id = west + ":east";
        b.descriptors.push_back(JsonObject{
            {"id", west},
            {"bounds_m", JsonObject{{"min_x", origin_x - 2.0}, {"min_z", 0.0}, {"max_x", origin_x}, {"max_z", 2.0}}},
            {"neighbours", JsonObject{{"east", east}}},
            {"boundaries", JsonObject{{"east", id}}},
        });
        b.descriptors.push_back(JsonObject{
            {"id", east},
            {"bounds_m", JsonObject{{"min_x", origin_x}, {"min_z", 0.0}, {"max_x", origin_x + 2.0}, {"max_z", 2.0}}},
            {"neighbours", JsonObject{{"west", west}}},
            {"boundaries", JsonObject{{"west", id}}},
        });
        // A level grid matches the record's heights in any row and agrees with its upright
        // normals.
        b.heights.emplace(west, std::make_shared<contracts::Grid>(2, 2, height));
        b.heights.emplace(east, std::make_shared<contracts::Grid>(2, 2, height));
        b.edges.push_back(JsonObject{
            {"id", id},
            {"owner_patch_id", west},
            {"members", JsonArray{JsonObject{{"patch_id", west}, {"side", "east"}},
                                  JsonObject{{"patch_id", east}, {"side", "west"}}}},
            {"origin_m", JsonArray{origin_x, 0.0}},
            {"axis", "z"},
            {"spacing_m", 2.0},
            {"heights_m", JsonArray{height, height}},
            {"normals", JsonArray{JsonArray{0.0, 1.0, 0.0}, JsonArray{0.0, 1.0, 0.0}}},
        });
    };
    // The heights 1 and 2 differ on purpose: as soon as two vertices get the same key, the records
    // disagree there. The patches of the two joins overlap in space, which the validator accepts,
    // as the passing cases show.
    join("a", "b", first_origin_x, 1.0);
    join("c", "d", second_origin_x, 2.0);
    return b;
}

TEST(ValidateBoundaries, VertexKeysRoundHalfToEven) {
    // Spacing 2: origin 5 is index 2.5, which keys as 2; origin 7 is 3.5, which keys as 4.
    EXPECT_EQ(failure(two_joins(5.0, 4.0)), "Intersecting shared boundaries disagree");
    // Origin 6 is index 3. Rounding halves up would key origin 5 as 3 as well and report a clash
    // here.
    EXPECT_EQ(failure(two_joins(5.0, 6.0)), "");
    EXPECT_EQ(failure(two_joins(7.0, 8.0)), "Intersecting shared boundaries disagree");
    // Truncation would key origin 7 as 3, the key of origin 6, and this case would fail.
    EXPECT_EQ(failure(two_joins(7.0, 6.0)), "");
}

// Joins of two level patches each, `count` vertices long from `origin_m`: along z between a
// west and an east patch, or along x between a north and a south one.
void add_join(Boundaries& b, const std::string& first, const std::string& second, bool along_x, double origin_x,
              double origin_z, std::size_t count, double height) {
    const double length = 2.0 * static_cast<double>(count - 1);
    const std::string near_side = along_x ? "south" : "east", far_side = along_x ? "north" : "west";
    const std::string id = first + ":" + near_side;
    const auto patch = [&](const std::string& patch_id, const std::string& side, const std::string& other,
                           double min_x, double min_z) {
        const double width = along_x ? length : 2.0, depth = along_x ? 2.0 : length;
        b.descriptors.push_back(JsonObject{
            {"id", patch_id},
            {"bounds_m", JsonObject{{"min_x", min_x}, {"min_z", min_z}, {"max_x", min_x + width},
                                    {"max_z", min_z + depth}}},
            {"neighbours", JsonObject{{side, other}}},
            {"boundaries", JsonObject{{side, id}}},
        });
        b.heights.emplace(patch_id, std::make_shared<contracts::Grid>(along_x ? 2 : count, along_x ? count : 2, height));
    };
    patch(first, near_side, second, along_x ? origin_x : origin_x - 2.0, along_x ? origin_z - 2.0 : origin_z);
    patch(second, far_side, first, origin_x, origin_z);
    JsonArray heights, normals;
    for (std::size_t i = 0; i < count; ++i) {
        heights.push_back(height);
        normals.push_back(JsonArray{0.0, 1.0, 0.0});
    }
    b.edges.push_back(JsonObject{
        {"id", id},
        {"owner_patch_id", first},
        {"members", JsonArray{JsonObject{{"patch_id", first}, {"side", near_side}},
                              JsonObject{{"patch_id", second}, {"side", far_side}}}},
        {"origin_m", JsonArray{origin_x, origin_z}},
        {"axis", along_x ? "x" : "z"},
        {"spacing_m", 2.0},
        {"heights_m", std::move(heights)},
        {"normals", std::move(normals)},
    });
}

// Records meet at their ends in a compiled world; wherever else they meet, they must agree
// all the same.
TEST(ValidateBoundaries, RecordsThatMeetInsideTheirLinesAgree) {
    const auto outcome = [](bool along_x, double origin_x, double origin_z, std::size_t count, double height) {
        Boundaries b;
        b.spacing = Json(2.0);
        add_join(b, "a", "b", false, 4.0, 0.0, 5, 1.0);  // x = 4, z = 0 to 8
        add_join(b, "c", "d", along_x, origin_x, origin_z, count, height);
        return failure(b);
    };
    // Along the same line, from inside the first one.
    EXPECT_EQ(outcome(false, 4.0, 2.0, 3, 2.0), "Intersecting shared boundaries disagree");
    EXPECT_EQ(outcome(false, 4.0, 2.0, 3, 1.0), "");
    // Within it from end to end, a single vertex, and from its end on.
    EXPECT_EQ(outcome(false, 4.0, 4.0, 1, 2.0), "Intersecting shared boundaries disagree");
    EXPECT_EQ(outcome(false, 4.0, 8.0, 3, 2.0), "Intersecting shared boundaries disagree");
    EXPECT_EQ(outcome(false, 4.0, 10.0, 3, 2.0), "");
    // Across it, inside both lines, inside the first only, and nowhere.
    EXPECT_EQ(outcome(true, 0.0, 4.0, 5, 2.0), "Intersecting shared boundaries disagree");
    EXPECT_EQ(outcome(true, 4.0, 4.0, 5, 2.0), "Intersecting shared boundaries disagree");
    EXPECT_EQ(outcome(true, 0.0, 4.0, 5, 1.0), "");
    EXPECT_EQ(outcome(true, 6.0, 4.0, 3, 2.0), "");
}

TEST(ValidateBoundaries, JunctionHeightOffInTheLastBit) {
    // At the source corner of a 2 by 2 world, map-0-0:east and strip-1-0:east share no patch.
    // With strip-1-0 and corner-1-1 moved together by one unit in the last place there, the
    // second record agrees with its own patches but not with the first.
    Boundaries b = world(2, 2);
    // This reference and the one below point into b.edges, and neither may be used after the
    // assignment further down.
    Json& corner_record = b.edge("strip-1-0:east");
    Json& h = corner_record.at("heights_m").as_array()[0];
    h = next_up(h.as_number());
    contracts::Grid& strip = *b.heights.at("strip-1-0");
    // The strip's last column and the corner patch's first column hold the same point, so both
    // need the new height for the record to match its members.
    strip(0, strip.columns() - 1) = h.as_number();
    (*b.heights.at("corner-1-1"))(0, 0) = h.as_number();
    // Keeps just the two records that meet at the corner without a patch in common. The copies are
    // made before the old array is replaced. The list is now incomplete, yet the disagreement is
    // reported ahead of the missing records.
    b.edges = JsonArray{b.edge("map-0-0:east"), corner_record};
    EXPECT_EQ(failure(b), "Intersecting shared boundaries disagree");
}

}  // namespace
}  // namespace veldrane::validation
