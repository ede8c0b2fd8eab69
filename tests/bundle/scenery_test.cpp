// The source scenery contract: world size, coordinates on the terrain, unique ids,
// resolvable references, and the one warning about external regions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bundle/scenery.hpp"
#include "contracts/error.hpp"
#include "contracts/schema_catalog.hpp"

namespace veldrane::bundle {
namespace {

using contracts::CompilerError;
using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

// validate_scenery reads only the physical size of the terrain: 100 x 50 m at 2 m.
Json metadata() {
    // Accepted positions run from 0 to 100 in x and from 0 to 50 in z, both ends included: the
    // cases below pass with (100, 50) and fail with z at 50.5 or x at 100.0000001. The world block
    // of runtime_scenery() has to agree with these three numbers.
    return Json(JsonObject{{"world_width_m", 100.0}, {"world_depth_m", 50.0}, {"terrain_spacing_m", 2.0}});
}

// Takes Json rather than double so that an integer stays an integer. The error messages quote
// coordinates as they were written, for example "(100.0000001, 0)".
Json point(Json x, Json z) { return Json(JsonArray{std::move(x), std::move(z)}); }

// Regions, roads and hedgerows share this shape, so a case can swap an entry of any of those
// collections for a new outline.
Json outline(const std::string& id, JsonArray points) {
    return Json(JsonObject{{"id", id}, {"points", Json(std::move(points))}});
}

// The road is a Json so that a case can pass nullptr, which becomes a JSON null and means that the
// building has no frontage road. Anything else has to be the id of a road; the id of a hedgerow is
// refused.
Json prefab(const std::string& id, Json x, Json z, Json road) {
    return Json(JsonObject{{"id", id}, {"asset_id", "house"}, {"x_m", x}, {"z_m", z}, {"frontage_road_id", road}});
}

// The region may be null, a place region or a land use region. Unlike the region of an imported
// placement, one that resolves to neither is an error and not a warning.
Json plant(const std::string& id, Json x, Json z, Json region) {
    return Json(JsonObject{{"id", id}, {"asset_id", "oak"}, {"x_m", x}, {"z_m", z}, {"source_region_id", region}});
}

// One entity per collection, all valid and cross-referenced.
Json runtime_scenery() {
    // The starting point of every case, which must pass without a warning so that an edit is the
    // sole cause of the outcome. The cottage refers to "lane" and the tree to "meadow"; a case
    // that renames either outline also breaks that reference. The width is the integer 100 on
    // purpose, to be compared by value with the terrain's 100.0.
    return Json(JsonObject{
        {"format", "quenfold-runtime-scenery"},
        {"schema_version", 3},
        {"world", Json(JsonObject{{"width_m", 100}, {"depth_m", 50.0}, {"terrain_spacing_m", 2.0}})},
        {"terrain_float32_sha256", std::string(64, 'a')},
        {"place_regions", Json(JsonArray{outline("village", {point(0, 0), point(100, 50), point(0, 50)})})},
        {"land_use_regions", Json(JsonArray{outline("meadow", {point(10.5, 10), point(20, 10), point(20, 20)})})},
        {"roads", Json(JsonArray{outline("lane", {point(0, 25), point(100, 25)})})},
        {"hedgerows", Json(JsonArray{outline("hedge", {point(5, 5), point(5, 45)})})},
        {"prefab_instances", Json(JsonArray{prefab("cottage", 30, 20, "lane")})},
        {"vegetation_instances", Json(JsonArray{plant("tree", 15, 15, "meadow")})},
    });
}

// An imported object carries no id, so it takes no part in the duplicate check. Its region is
// always a string here.
Json placement(Json x, Json z, const std::string& region) {
    return Json(JsonObject{{"x_m", x},        {"z_m", z},           {"source_region_id", region},
                           {"model_or_species", "oak"}, {"type", "tree"}, {"rotation_deg", 0.0},
                           {"scale", 1.0}});
}

// The count is separate from the objects so that a case can declare a wrong number, such as 3 for
// two objects, or the right one as the real 1.0.
Json imported(JsonArray objects, Json count) {
    return Json(JsonObject{{"schema_version", 1},
                           {"project_id", "p1"},
                           {"project_name", "Hollow"},
                           {"generated_object_count", count},
                           {"objects", Json(std::move(objects))}});
}

Json imported(JsonArray objects) {
    // The size is read in its own statement, before the move. Inside the call, the order in which
    // arguments are evaluated is not fixed, and the count could be taken from an array already
    // emptied.
    const auto count = static_cast<long long>(objects.size());
    return imported(std::move(objects), count);
}

using Edit = std::function<void(JsonObject&)>;

// Returns a reference into the document, so assigning to an element or calling push_back on the
// result edits the scenery itself.
JsonArray& collection(JsonObject& scenery, const char* name) { return scenery.at(name).as_array(); }

class SceneryTest : public ::testing::Test {
protected:
    // The schemas are read from the source tree. The two adjacent literals are joined by the
    // compiler, so VELDRANE_SOURCE_DIR has to be defined as a string literal.
    void SetUp() override { contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas"); }

    // The warnings joined by "|", or the error message after "error: ".
    static std::string outcome(const Edit& edit, const Json* vegetation) {
        // A fresh document for each call keeps the edit of one case out of the next.
        Json scenery = runtime_scenery();
        edit(scenery.as_object());
        try {
            std::string joined;
            for (const auto& warning : validate_scenery(scenery, metadata(), vegetation))
                joined += (joined.empty() ? "" : "|") + warning;
            return joined;
        } catch (const CompilerError& error) {
            // The prefix keeps a refusal apart from a warning with the same words, and an empty
            // result means accepted without warnings. An exception of another type is not caught
            // and fails the test.
            return std::string("error: ") + error.what();
        }
    }
};

// Cases with a single fault fix the wording of each message; cases with two faults fix which one
// is reported.
TEST_F(SceneryTest, RuntimeSceneryChecksInTheFixedOrder) {
    const struct {
        const char* name;
        Edit edit;
        std::string outcome;
    } cases[] = {
        {"accepted", [](JsonObject&) {}, ""},
        {"world width by value", [](JsonObject& s) { s.at("world").as_object().set("width_m", 100.0); }, ""},
        {"world width", [](JsonObject& s) { s.at("world").as_object().set("width_m", 100.0000001); },
         "error: Scenery width_m disagrees with terrain"},
        {"world spacing compared last",
         [](JsonObject& s) {
             // Both values are wrong, and the spacing is set first, yet the depth is the one
             // reported.
             s.at("world").as_object().set("terrain_spacing_m", 2.5);
             s.at("world").as_object().set("depth_m", 49);
         },
         "error: Scenery depth_m disagrees with terrain"},
        {"world spacing", [](JsonObject& s) { s.at("world").as_object().set("terrain_spacing_m", 2); }, ""},
        {"road and hedgerow share an id",
         [](JsonObject& s) { collection(s, "hedgerows")[0] = outline("lane", {point(1, 1)}); },
         "error: Duplicate scenery entity ID: lane"},
        {"corner points are on the terrain",
         [](JsonObject& s) { collection(s, "roads")[0] = outline("lane", {point(100, 50), point(0.0, 0)}); }, ""},
        {"point east of the terrain",
         [](JsonObject& s) { collection(s, "roads")[0] = outline("lane", {point(100.0000001, 0)}); },
         "error: Scenery coordinate (100.0000001, 0) is outside source terrain"},
        {"point west of the terrain",
         [](JsonObject& s) { collection(s, "land_use_regions")[0] = outline("meadow", {point(-0.5, 3)}); },
         "error: Scenery coordinate (-0.5, 3) is outside source terrain"},
        {"position south of the terrain",
         [](JsonObject& s) { collection(s, "prefab_instances")[0] = prefab("cottage", 30, 50.5, "lane"); },
         "error: Scenery coordinate (30, 50.5) is outside source terrain"},
        {"frontage road null", [](JsonObject& s) { collection(s, "prefab_instances")[0] = prefab("cottage", 1, 1, nullptr); },
         ""},
        {"frontage road names a hedgerow",
         [](JsonObject& s) { collection(s, "prefab_instances")[0] = prefab("cottage", 1, 1, "hedge"); },
         "error: Dangling frontage_road_id: hedge"},
        {"native vegetation in a place region",
         [](JsonObject& s) { collection(s, "vegetation_instances")[0] = plant("tree", 1, 1, "village"); }, ""},
        {"native vegetation without region",
         [](JsonObject& s) { collection(s, "vegetation_instances")[0] = plant("tree", 1, 1, nullptr); }, ""},
        {"native vegetation names a road",
         [](JsonObject& s) { collection(s, "vegetation_instances")[0] = plant("tree", 1, 1, "lane"); },
         "error: Dangling native source_region_id: lane"},
        {"duplicate reported before a dangling road",
         [](JsonObject& s) {
             collection(s, "prefab_instances")[0] = prefab("cottage", 1, 1, "nowhere");
             // The new plant takes the id of the land use region, which shows that ids are unique
             // across collections and not just within one.
             collection(s, "vegetation_instances").push_back(plant("meadow", 1, 1, nullptr));
         },
         "error: Duplicate scenery entity ID: meadow"},
        {"coordinates checked before references",
         [](JsonObject& s) {
             collection(s, "prefab_instances")[0] = prefab("cottage", 1, 1, "nowhere");
             // The prefab with the dangling road is left in place while a plant lies at z = -1.
             // The coordinate is reported, so positions in all collections are checked before any
             // reference is followed.
             collection(s, "vegetation_instances")[0] = plant("tree", 1, -1, "meadow");
         },
         "error: Scenery coordinate (1, -1) is outside source terrain"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.edit, nullptr), c.outcome) << c.name;
}

TEST_F(SceneryTest, ImportedVegetationComesLast) {
    // A default Json is null. Its address is still a valid pointer, which tells a declared
    // document holding null from no document at all.
    const Json null_vegetation;
    // Five references name two regions, "far" and "away", in mixed order. The expected 2 is the
    // number of distinct names: counting references would give 5, and counting changes between
    // neighbours 4.
    const Json unknown_regions = imported({placement(1, 1, "far"), placement(2, 2, "away"), placement(3, 3, "far"),
                                           placement(4, 4, "away"), placement(5, 5, "away")});
    const struct {
        const char* name;
        Edit edit;
        Json vegetation;
        std::string outcome;
    } cases[] = {
        {"declared document holding null", [](JsonObject&) {}, null_vegetation,
         "error: imported vegetation: null is not of type 'object'"},
        {"all regions resolve", [](JsonObject&) {},
         imported({placement(100, 50, "meadow"), placement(0, 0, "village")}), ""},
        {"distinct external regions counted", [](JsonObject&) {}, unknown_regions,
         "2 imported vegetation region references refer to external source regions"},
        {"count disagrees", [](JsonObject&) {}, imported({placement(1, 1, "meadow"), placement(2, 2, "meadow")}, 3),
         "error: Imported vegetation count disagrees with objects"},
        {"count by value", [](JsonObject&) {}, imported({placement(1, 1, "meadow")}, 1.0), ""},
        {"object off the terrain", [](JsonObject&) {}, imported({placement(1, 1, "far"), placement(101, 1, "far")}),
         "error: Scenery coordinate (101, 1) is outside source terrain"},
        {"runtime faults first",
         [](JsonObject& s) { collection(s, "prefab_instances")[0] = prefab("cottage", 1, 1, "hedge"); },
         imported({placement(1, 1, "meadow")}, 7), "error: Dangling frontage_road_id: hedge"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.edit, &c.vegetation), c.outcome) << c.name;
    // With no imported document there is nothing to count, so the plain scenery gives no warning.
    EXPECT_EQ(outcome([](JsonObject&) {}, nullptr), "");
}

TEST_F(SceneryTest, SchemaFaultsCarryTheirLabels) {
    const std::string runtime = outcome([](JsonObject& s) { s.erase("world"); }, nullptr);
    // Only the start of the message is compared, because what follows is the detail of the schema
    // check. The label tells which of the two documents is at fault.
    EXPECT_EQ(runtime.rfind("error: runtime scenery", 0), 0u) << runtime;
    Json vegetation = imported({placement(1, 1, "meadow")});
    // The runtime scenery stays valid here, so the fault can come only from the imported document.
    vegetation.as_object().erase("objects");
    const std::string imported_fault = outcome([](JsonObject&) {}, &vegetation);
    EXPECT_EQ(imported_fault.rfind("error: imported vegetation", 0), 0u) << imported_fault;
}

}  // namespace
}  // namespace veldrane::bundle
