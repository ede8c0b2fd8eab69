// The world package schemas: hand-made documents of a 1 by 2 world as the compiler writes
// them, the members only version 2 carries, the strictness of our own formats, and the
// compiled scenery of a real viewer export.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bundle/bundle.hpp"
#include "contracts/digest.hpp"
#include "contracts/error.hpp"
#include "contracts/schema_catalog.hpp"
#include "support/source_documents.hpp"

namespace veldrane::contracts {
namespace {

namespace ts = test_support;

// The world document and every scenery document carry this same text.
constexpr const char* COORDINATES = "X east/right, terrain Y elevation, Z south/down; metres";
// compiled_scenery goes through these six collections, and each must be present in the runtime
// scenery it is given.
constexpr const char* COLLECTIONS[] = {"place_regions",   "land_use_regions", "roads",
                                       "hedgerows",       "prefab_instances", "vegetation_instances"};

// The tests build package documents with World, alter them, and compare the exact text that
// refusal returns, so they pin the wording of the messages as well as the verdict.
class WorldSchema : public ::testing::Test {
protected:
    // Runs once before the first test of this suite, so the tests here do not depend on another
    // suite having set the directory.
    static void SetUpTestSuite() { set_schema_directory(VELDRANE_SOURCE_DIR "/schemas"); }
};

// The label each document is validated under.
std::string label_of(const std::string& definition) {
    // The names agree with what World builds: the heightfield belongs to patch strip-0-1 and the
    // scenery to source east.
    if (definition == "terrain") return "terrain/strip-0-1.json";
    if (definition == "scenery") return "scenery/east.json";
    if (definition == "boundaries") return "boundaries.json";
    if (definition == "report") return "compilation-report.json";
    // "world" is its own label, so its messages begin "world." followed by the place in the
    // document.
    return definition;
}

// The message validate_schema raises, or "valid".
std::string refusal(const Json& document, int version, const std::string& definition) {
    // Returning the text instead of a bool lets one comparison check the place, the value and the
    // broken rule together.
    try {
        // Version 2 and "report" select "world-v2.schema.json#report".
        validate_schema(document, "world-v" + std::to_string(version) + ".schema.json#" + definition,
                        label_of(definition));
        return "valid";
    } catch (const CompilerError& error) {
        // Only CompilerError is turned into a message; any other exception fails the test by
        // itself.
        return error.what();
    }
}

// The digest is taken from the path text, not from a file. It only has to have the right form, and
// it stays the same from run to run.
Json reference(const std::string& path) { return JsonObject{{"path", path}, {"sha256", sha256(path)}}; }

// The member at a "/"-separated path of object keys and array indices.
Json& member(Json& document, const std::string& path) {
    // Only "/" separates steps, so a key with colons is found whole:
    // "assets/east:asset:oak/resolution" has three steps. The returned reference points into the
    // document and lets callers assign in place.
    Json* node = &document;
    std::size_t start = 0;
    // The last step ends at the end of the path, after which start is size + 1 and the loop stops.
    // An empty path looks up the empty key instead of returning the document.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string step = path.substr(start, end - start);
        // In an array the step is read as an index, in an object as a key, whatever the step looks
        // like.
        node = node->is_array() ? &node->as_array().at(std::stoul(step)) : &node->at(step);
        start = end + 1;
    }
    return *node;
}

// Sets the member at a path, adding it to its object when it is new.
void put(Json& document, const std::string& path, Json value) {
    // Without a slash the document itself is the parent, as for "rows"; "patches/1/terrain/size"
    // has the parent "patches/1/terrain".
    auto slash = path.rfind('/');
    Json& parent = slash == std::string::npos ? document : member(document, path.substr(0, slash));
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    // Array elements can only be replaced; a new member can only go into an object.
    if (parent.is_array())
        parent.as_array().at(std::stoul(last)) = std::move(value);
    else
        parent.as_object().set(last, std::move(value));
}

// Removes the member at a path and returns its value.
Json take(Json& document, const std::string& path) {
    // Copied before the erase, which destroys the member in the document. The copy can then be put
    // into another document.
    Json value = member(document, path);
    auto slash = path.rfind('/');
    Json& parent = slash == std::string::npos ? document : member(document, path.substr(0, slash));
    parent.as_object().erase(slash == std::string::npos ? path : path.substr(slash + 1));
    return value;
}

// A world of one row and two 5 by 5 sources, two gap cells apart: map-0-0, strip-0-1 and
// map-0-1. Version 1 writes the spacing 2.0 and preserves sea levels; version 2 writes the
// spacing as the integer 2, so positions are integers, and normalizes to sea level 0.
struct World {
    // Must be 1 or 2. It is the only state, and each method builds its document anew from it, so
    // altering one result leaves the others as they were.
    int version;
    // The number type matters as well as the value, since it carries over into each position
    // computed from it.
    Json spacing() const { return version == 1 ? Json(2.0) : Json(2); }
    // Turns a count of grid cells into metres: index 6 gives 12.0 in version 1 and 12 in version
    // 2.
    Json metres(int index) const { return json_multiply(index, spacing()); }
    // Takes grid indices, not metres. For the strip, bounds(4, 0, 6, 4) gives x from 8 to 12 and z
    // from 0 to 8.
    Json bounds(int x0, int z0, int x1, int z1) const {
        return JsonObject{{"min_x", metres(x0)}, {"min_z", metres(z0)}, {"max_x", metres(x1)}, {"max_z", metres(z1)}};
    }
    // Used by both the world and the report of version 2, so the two documents state the same
    // policy.
    Json policy() const { return JsonObject{{"mode", "normalize"}, {"target_sea_level_m", 0}}; }

    // The column counts strips as well as maps, so map-0-1 stands in lattice column 2 although its
    // source is in column 1. x0 and x1 are grid indices; z runs from 0 to 4 for every patch
    // because the world has one row. A transition patch passes null as its source_id.
    Json patch(const std::string& id, const char* kind, int column, Json source_id, int x0, int x1,
               JsonObject neighbours, JsonObject boundaries) const {
        return JsonObject{{"id", id},
                          {"kind", kind},
                          {"lattice_row", 0},
                          {"lattice_column", column},
                          {"source_id", std::move(source_id)},
                          {"origin_m", JsonArray{metres(x0), metres(0)}},
                          {"bounds_m", bounds(x0, 0, x1, 4)},
                          {"neighbours", std::move(neighbours)},
                          {"boundaries", std::move(boundaries)},
                          {"terrain", reference("terrain/" + id + ".json")}};
    }

    // Here the column counts sources only. The provenance digests are made from names, as in
    // reference.
    Json source(const std::string& id, int column, const std::string& patch_id) const {
        JsonObject entries{{"runtime_scenery", reference("runtime.json")},
                           {"final_heightmap", reference("heightmap.png")},
                           {"terrain_metadata", reference("terrain.json")}};
        // Only the east source has a catalogue, so the world document shows the schema one source
        // with this optional entry and one without it.
        if (column == 1) entries.set("asset_catalog", reference("catalog.json"));
        JsonObject result{
            {"id", id},
            {"row", 0},
            {"column", column},
            {"patch_id", patch_id},
            {"terrain_metadata", ts::terrain_metadata()},
            {"provenance", JsonObject{{"bundle_filename", id + ".zip"},
                                      {"bundle_sha256", sha256(id + ".zip")},
                                      {"project_name", "Test Vale"},
                                      {"manifest_sha256", sha256("bundle_manifest.json")},
                                      {"entries", std::move(entries)},
                                      {"terrain_float32_sha256_unverified", std::string(64, '0')}}},
            {"scenery", reference("scenery/" + id + ".json")},
        };
        // Version 1 refuses these two members and version 2 requires them, so they must depend on
        // the version.
        if (version == 2) {
            result.set("vertical_offset_m", 0.0);
            result.set("compiled_elevation", JsonObject{{"minimum_elevation_m", -10.0},
                                                        {"maximum_elevation_m", 100.0},
                                                        {"sea_level_m", 0.0},
                                                        {"lowland_reference_elevation_m", 20.0}});
        }
        return result;
    }

    // A null source_id marks water that belongs to a strip and not to a source. The level is a
    // float in version 1 and an integer in version 2, like the spacing.
    Json water(Json source_id, const std::string& patch_id, int x0, int x1) const {
        return JsonObject{{"source_id", std::move(source_id)}, {"patch_id", patch_id},
                          {"bounds_m", bounds(x0, 0, x1, 4)}, {"level_m", version == 1 ? Json(0.0) : Json(0)}};
    }

    Json world() const {
        JsonArray water_regions{water("west", "map-0-0", 0, 4), water("east", "map-0-1", 6, 10)};
        // Only version 2 has water on the strip. It goes in at index 1, between the two maps,
        // which keeps the regions in the west to east order of the patches.
        if (version == 2) water_regions.insert(water_regions.begin() + 1, water(nullptr, "strip-0-1", 4, 6));
        // The width is 4 + 2 + 4 = 10 cells, or 20 metres, and the depth is 4 cells, or 8 metres.
        // The lower bounds are integers even in version 1, where the upper ones are floats, so
        // both kinds of number must pass side by side. Neighbouring patches name the same
        // boundary: "map-0-0:east" is the east side of map-0-0 and the west side of strip-0-1.
        JsonObject result{
            {"format", "terrain-world"},
            {"schema_version", version},
            {"compiler_version", "1.1.0"},
            {"name", "Two maps"},
            {"coordinate_system", COORDINATES},
            {"origin", "northwest"},
            {"grid_layout", "Rows increase along +Z; columns increase along +X."},
            {"cell_diagonal", "Each cell is divided from northwest to southeast."},
            {"height_interpolation", "northwest-southeast-triangles"},
            {"spacing_m", spacing()},
            {"transition_width_m", metres(2)},
            {"rows", 1},
            {"columns", 2},
            {"bounds_m", JsonObject{{"min_x", 0}, {"min_z", 0}, {"max_x", metres(10)}, {"max_z", metres(4)}}},
            {"patches",
             JsonArray{patch("map-0-0", "source", 0, "west", 0, 4, {{"east", "strip-0-1"}}, {{"east", "map-0-0:east"}}),
                       patch("strip-0-1", "transition", 1, nullptr, 4, 6,
                             {{"west", "map-0-0"}, {"east", "map-0-1"}},
                             {{"west", "map-0-0:east"}, {"east", "strip-0-1:east"}}),
                       patch("map-0-1", "source", 2, "east", 6, 10, {{"west", "strip-0-1"}},
                             {{"west", "strip-0-1:east"}})}},
            {"sources", JsonArray{source("west", 0, "map-0-0"), source("east", 1, "map-0-1")}},
            {"water_regions", std::move(water_regions)},
            {"boundaries", reference("boundaries.json")},
            {"report", reference("compilation-report.json")},
        };
        // Added afterwards because version 1 must not carry the member at all, not even as null.
        if (version == 2) result.set("sea_level_policy", policy());
        return result;
    }

    // The heightfield of strip-0-1. It is 2 cells wide and 4 deep, which makes 3 by 5 points
    // because both edges count.
    Json heightfield() const {
        JsonArray rows;
        // One row for each z, each holding the heights along x: the row for z = 2 is 3.0, 3.25,
        // -0.0. The negative zero must pass as an ordinary number.
        for (int z = 0; z < 5; ++z) rows.push_back(JsonArray{1.5 * z, 1.5 * z + 0.25, -0.0});
        // The counts are written by hand and have to be changed together with the loop above.
        return JsonObject{{"format", "terrain-world-heightfield"}, {"schema_version", version},
                          {"patch_id", "strip-0-1"},           {"spacing_m", spacing()},
                          {"point_count_x", 3},                {"point_count_z", 5},
                          {"heights_m", std::move(rows)}};
    }

    // The edge between two patches, owned by the one to the west and named after it. The grid
    // index x places it: 4 is the west side of the strip, 6 its east side.
    Json boundary(const std::string& owner, const std::string& neighbour, int x) const {
        JsonArray heights, normals;
        // Heights and normals run along z in step, five of each. The normals point straight up,
        // with negative zeros for the other two parts.
        for (int z = 0; z < 5; ++z) {
            heights.push_back(1.5 * z);
            normals.push_back(JsonArray{-0.0, 1.0, -0.0});
        }
        return JsonObject{
            {"id", owner + ":east"},
            {"owner_patch_id", owner},
            {"members", JsonArray{JsonObject{{"patch_id", owner}, {"side", "east"}},
                                  JsonObject{{"patch_id", neighbour}, {"side", "west"}}}},
            {"origin_m", JsonArray{metres(x), metres(0)}},
            {"axis", "z"},
            {"spacing_m", spacing()},
            {"heights_m", std::move(heights)},
            {"normals", std::move(normals)},
        };
    }

    // The strip takes part in both edges: it is the neighbour in the first and the owner in the
    // second. The ids match the boundaries that the patches name in world.
    Json boundaries() const {
        return JsonObject{{"format", "terrain-world-boundaries"},
                          {"schema_version", version},
                          {"edges", JsonArray{boundary("map-0-0", "strip-0-1", 4),
                                              boundary("strip-0-1", "map-0-1", 6)}}};
    }

    // The overshoot is a parameter because the strip alone has one: 0.5, the figure its warning in
    // the report gives.
    Json statistics(const std::string& patch_id, double overshoot_m) const {
        return JsonObject{{"patch_id", patch_id},
                          {"minimum_elevation_m", -0.5},
                          {"maximum_elevation_m", 6.0},
                          {"maximum_triangle_slope_degrees", 36.869897645844021},
                          {"overshoot_m", overshoot_m}};
    }

    // The counts fit the world built above: three patches, two sources and the two edges between
    // them.
    Json report() const {
        JsonObject result{
            {"format", "terrain-world-report"},
            {"schema_version", version},
            {"compiler_version", "1.1.0"},
            {"patch_count", 3},
            {"source_count", 2},
            {"boundary_count", 2},
            {"steep_slope_degrees", 45},
            {"patch_statistics",
             JsonArray{statistics("map-0-0", 0.0), statistics("strip-0-1", 0.5), statistics("map-0-1", 0.0)}},
            {"warnings", JsonArray{"strip-0-1: Hermite terrain overshoots source boundary elevation range by 0.5 m",
                                   "east: Unresolved asset reference: oak"}},
        };
        if (version == 2) {
            result.set("sea_level_policy", policy());
            JsonArray records;
            // One record for each source, west before east as in the world document. All offsets
            // are zero because the original sea level is already the target.
            for (const char* id : {"west", "east"})
                records.push_back(JsonObject{{"source_id", id}, {"original_sea_level_m", 0.0},
                                             {"compiled_sea_level_m", 0.0}, {"vertical_offset_m", 0.0}});
            result.set("source_elevations", std::move(records));
        }
        return result;
    }

    // Defined further down, since it needs compiled_scenery, which comes after this struct.
    Json document(const std::string& definition) const;
};

// What scenery compilation makes of one source, without terrain sampling: namespaced
// identifiers, positions shifted by the origin, an elevation on every placed entity, the
// asset table of every identifier named or defined.
Json compiled_scenery(const std::string& ns, const Json& runtime, const Json* vegetation, const Json* catalog,
                      double origin_x, int version) {
    // The namespace keeps equal identifiers of two sources apart: "R7" of source east becomes
    // "east:entity:R7".
    auto entity = [&](const std::string& id) { return ns + ":entity:" + id; };
    // Assets get a prefix of their own, so an asset and an entity with the same identifier stay
    // distinct: "oak" becomes "east:asset:oak".
    auto asset = [&](const std::string& id) { return ns + ":asset:" + id; };
    // Applied to x only. The world has a single row, so z needs no shift.
    auto shift = [&](const Json& x, double origin) { return json_add(x, origin); };
    // Both sets hold identifiers as the source wrote them, without prefixes. Being a std::set,
    // used also drops repeated names and puts the asset table in sorted order.
    std::set<std::string> regions, used;
    // The regions are gathered from the original scenery, because the imported vegetation below
    // refers to them by their original identifiers.
    for (const char* collection : {"place_regions", "land_use_regions"})
        for (const Json& item : runtime.at(collection).as_array()) regions.insert(item.at("id").as_string());

    // The patch is fixed and does not follow the source name, so a scenery compiled for any
    // namespace states map-0-1.
    JsonObject document{{"format", "terrain-world-scenery"}, {"schema_version", version},
                        {"coordinate_system", COORDINATES},   {"source_id", ns},
                        {"patch_id", "map-0-1"}};
    for (const char* collection : COLLECTIONS) {
        JsonArray items;
        // Each item is a copy. The caller's scenery stays as it was and can be compiled again for
        // the other version.
        for (Json item : runtime.at(collection).as_array()) {
            JsonObject& object = item.as_object();
            // Kept as a separate string, because the next line overwrites the member and the
            // original is still needed for source_entity_id.
            std::string id = object.at("id").as_string();
            object.set("id", entity(id));
            object.set("source_entity_id", id);
            // A point is an [x, z] pair, so only element 0 moves: with an origin of 12.0, [2.0,
            // 5.0] becomes [14.0, 5.0]. Entities without points pass through.
            if (Json* points = object.find("points"))
                for (Json& point : points->as_array()) point.as_array()[0] = shift(point[0], origin_x);
            if (Json* x = object.find("x_m")) {
                *x = shift(*x, origin_x);
                // A fixed value in place of a sampled elevation. It is set only beside x_m,
                // because the schema makes terrain_y_m a dependency of x_m.
                object.set("terrain_y_m", 3.25);
            }
            if (Json* asset_id = object.find("asset_id")) {
                // Recorded before the member is rewritten. Afterwards it would already carry the
                // prefix, and the table below would add a second one.
                used.insert(asset_id->as_string());
                *asset_id = asset(asset_id->as_string());
            }
            // A null reference means that there is none, and it stays null; only a string gets the
            // prefix.
            for (const char* key : {"frontage_road_id", "source_region_id"})
                if (Json* value = object.find(key); value && !value->is_null()) *value = entity(value->as_string());
            items.push_back(std::move(item));
        }
        document.set(collection, std::move(items));
    }

    // Stays empty when the source has no vegetation, but is still written to the document. The
    // provenance is added only when there is vegetation.
    JsonArray imported;
    if (vegetation) {
        for (Json item : vegetation->at("objects").as_array()) {
            JsonObject& object = item.as_object();
            // Copied because source_region_id is overwritten below, while both the scope and the
            // new identifier are worked out from the old value.
            std::string region = object.at("source_region_id").as_string();
            bool world = regions.count(region) > 0;
            // Numbered by the plants already stored, so the first is 0 and the numbers follow the
            // order of the source.
            object.set("id", ns + ":imported-vegetation:" + std::to_string(imported.size()));
            object.at("x_m") = shift(object.at("x_m"), origin_x);
            object.set("terrain_y_m", -1.75);
            object.set("source_region_scope", world ? "world" : "external");
            // A region of the source itself points to the entity compiled above. An unknown one
            // gets its own kind of name, so "R7" becomes "east:external-region:R7" and cannot be
            // mistaken for an entity.
            object.set("source_region_id", world ? entity(region) : ns + ":external-region:" + region);
            object.set("model_reference_id", ns + ":species:" + object.at("model_or_species").as_string());
            imported.push_back(std::move(item));
        }
        document.set("imported_vegetation_provenance",
                     JsonObject{{"project_id", vegetation->at("project_id")},
                                {"project_name", vegetation->at("project_name")}});
    }
    document.set("imported_vegetation", std::move(imported));

    // Without a catalogue nothing is defined, so every asset in use ends up unresolved.
    JsonObject defined = catalog ? catalog->at("assets").as_object() : JsonObject{};
    // Adds assets that the catalogue defines but no entity names, so they appear in the table too.
    for (const auto& [key, value] : defined) used.insert(key);
    JsonObject assets;
    for (const std::string& id : used) {
        // Null when the catalogue does not have the asset. Category and resource are then written
        // as null and the resolution as "unresolved", so the entry has the same members in both
        // cases.
        const Json* definition = defined.find(id);
        assets.set(asset(id), JsonObject{{"source_asset_id", id},
                                         {"namespace", ns},
                                         {"category", definition ? definition->at("category") : Json()},
                                         {"resource", definition ? definition->at("resource") : Json()},
                                         {"resolution", definition ? "external-reference" : "unresolved"}});
    }
    document.set("assets", std::move(assets));
    // An empty object stands in when there is no catalogue, so the member is present in every
    // scenery document.
    document.set("category_defaults", catalog ? catalog->at("category_defaults") : Json(JsonObject{}));
    return document;
}

// Any name other than the four tested here yields the scenery, so a misspelt definition is not
// reported at this point.
Json World::document(const std::string& definition) const {
    if (definition == "world") return world();
    if (definition == "terrain") return heightfield();
    if (definition == "boundaries") return boundaries();
    if (definition == "report") return report();
    // One imported plant outside the source's regions, and "oak" left undefined.
    Json vegetation = ts::imported_vegetation({}, 2);
    // Only the second plant is changed, and "R7" makes its scope external.
    member(vegetation, "objects/1/source_region_id") = "R7";
    Json catalog = ts::asset_catalog();
    // Entities that name "oak" keep their reference, and its entry in the asset table becomes an
    // unresolved one.
    member(catalog, "assets").as_object().erase("oak");
    // The east map begins at grid index 6, and 6 cells of 2 metres make the origin 12.0.
    return compiled_scenery("east", ts::runtime_scenery(), &vegetation, &catalog, 12.0, version);
}

// The names that World::document and label_of are called with when a test goes through all
// documents.
const char* const DEFINITIONS[] = {"world", "terrain", "scenery", "boundaries", "report"};

// The ground for the tests below: a refusal after a change says something only if the unaltered
// document is valid.
TEST_F(WorldSchema, DocumentsAsTheCompilerWritesThemPass) {
    for (int version : {1, 2})
        for (const char* definition : DEFINITIONS)
            EXPECT_EQ(refusal(World{version}.document(definition), version, definition), "valid")
                << "version " << version << " " << definition;
}

TEST_F(WorldSchema, EachDocumentCarriesItsOwnVersion) {
    for (int version : {1, 2})
        for (const char* definition : DEFINITIONS) {
            Json document = World{version}.document(definition);
            // 3 - version swaps 1 and 2, so each schema is shown the number of the other. Nothing
            // else is altered, and the message must name schema_version alone.
            put(document, "schema_version", 3 - version);
            EXPECT_EQ(refusal(document, version, definition),
                      label_of(definition) + ".schema_version: " + std::to_string(version) + " was expected");
        }
}

// Each member is tried both ways: taken out of a version 2 document, where it is required, and put
// into a version 1 document, where it is unexpected.
TEST_F(WorldSchema, SeaLevelMembersBelongToVersionTwoOnly) {
    const std::vector<std::pair<std::string, std::string>> members = {
        {"world", "sea_level_policy"},
        {"world", "sources/1/vertical_offset_m"},
        {"world", "sources/1/compiled_elevation"},
        {"report", "sea_level_policy"},
        {"report", "source_elevations"},
    };
    for (const auto& [definition, path] : members) {
        // The last step of the path in quotes, as the messages print it. For a path without a
        // slash rfind gives npos, and npos + 1 wraps round to 0, so the whole path is used.
        const std::string key = "'" + path.substr(path.rfind('/') + 1) + "'";
        Json second = World{2}.document(definition);
        Json value = take(second, path);
        // Searches for a part of the message, since the text in front of it depends on where the
        // member sits.
        EXPECT_NE(refusal(second, 2, definition).find(key + " is a required property"), std::string::npos)
            << "version 2 without " << path;

        Json first = World{1}.document(definition);
        // The value comes from a valid version 2 document, so the refusal is due to the presence
        // of the member and not to its content.
        put(first, path, value);
        EXPECT_NE(refusal(first, 1, definition).find("(" + key + " was unexpected)"), std::string::npos)
            << "version 1 with " << path;
    }
    Json world = World{2}.world();
    // The mode decides what else is needed: "preserve" passes without a target level, while
    // "normalize" does not.
    member(world, "sea_level_policy") = JsonObject{{"mode", "preserve"}};
    EXPECT_EQ(refusal(world, 2, "world"), "valid");
    member(world, "sea_level_policy") = JsonObject{{"mode", "normalize"}};
    EXPECT_EQ(refusal(world, 2, "world"), "world.sea_level_policy: 'target_sea_level_m' is a required property");
}

// Each row spoils one place in a version 1 document and gives the exact message. The place is
// written with dots, so "heights_m/3/1" set to "7" is reported as
// "terrain/strip-0-1.json.heights_m.3.1: '7' is not of type 'number'".
TEST_F(WorldSchema, OurFormatsAreStrict) {
    struct Case {
        std::string definition;
        std::string path;
        Json value;
        std::string message;
    };
    const std::string digest = sha256("boundaries.json");
    std::string capitals = digest;
    // The pattern takes only lower-case digits, so the same digest in capitals must fail. This
    // relies on the digest containing at least one letter. The message cuts the value off after 60
    // characters, hence the substr in the expected text.
    std::transform(capitals.begin(), capitals.end(), capitals.begin(), ::toupper);
    // Each message follows the document's label.
    const std::vector<Case> cases = {
        {"world", "colour", "blue", ": Additional properties are not allowed ('colour' was unexpected)"},
        {"world", "patches/1/terrain/size", 12,
         ".patches.1.terrain: Additional properties are not allowed ('size' was unexpected)"},
        {"world", "sources/0/provenance/bundle_size", 12,
         ".sources.0.provenance: Additional properties are not allowed ('bundle_size' was unexpected)"},
        {"world", "boundaries/sha256", capitals,
         ".boundaries.sha256: '" + capitals.substr(0, 60) + "...' does not match '^[0-9a-f]{64}$'"},
        {"world", "patches/2/lattice_column", -1, ".patches.2.lattice_column: -1 is less than the minimum of 0"},
        {"world", "rows", 0, ".rows: 0 is less than the minimum of 1"},
        {"world", "patches/0/neighbours/up", "strip-0-1",
         ".patches.0.neighbours: 'up' is not one of ['north', 'east', 'south', 'west']"},
        {"terrain", "spacing_m", 0.0, ".spacing_m: 0.0 is less than or equal to the minimum of 0"},
        {"terrain", "point_count_z", 1, ".point_count_z: 1 is less than the minimum of 2"},
        {"terrain", "heights_m/3/1", "7", ".heights_m.3.1: '7' is not of type 'number'"},
        {"boundaries", "format", "terrain-world-edges", ".format: 'terrain-world-boundaries' was expected"},
        {"boundaries", "edges/1/normals/2", JsonArray{0.0, 1.0}, ".edges.1.normals.2: [0.0, 1.0] is too short"},
        {"report", "patch_statistics/1/median_m", 2.5,
         ".patch_statistics.1: Additional properties are not allowed ('median_m' was unexpected)"},
        {"report", "patch_statistics/1/overshoot_m", -0.5,
         ".patch_statistics.1.overshoot_m: -0.5 is less than the minimum of 0"},
        {"scenery", "assets/east:asset:oak/resolution", "missing",
         ".assets.east:asset:oak.resolution: 'missing' is not one of ['external-reference', 'unresolved']"},
        {"scenery", "roads/0/points/1", JsonArray{1.0, 2.0, 3.0}, ".roads.0.points.1: [1.0, 2.0, 3.0] is too long"},
    };
    // The rows also fix where limits lie: a spacing of 0.0 is already refused, whereas an
    // overshoot is refused only below 0, and the report above passes with 0.0.
    for (const auto& c : cases) {
        Json document = World{1}.document(c.definition);
        put(document, c.path, c.value);
        EXPECT_EQ(refusal(document, 1, c.definition), label_of(c.definition) + c.message) << c.path;
    }

    // The cases from here on take something away, which put cannot do, so they stand outside the
    // table.
    Json boundaries = World{1}.boundaries();
    member(boundaries, "edges/0/members").as_array().pop_back();
    EXPECT_EQ(refusal(boundaries, 1, "boundaries"),
              "boundaries.json.edges.0.members: [{'patch_id': 'map-0-0', 'side': 'east'}] is too short");
    Json scenery = World{1}.document("scenery");
    // x_m is still there, so the message names the dependency and not a required member.
    member(scenery, "prefab_instances/0").as_object().erase("terrain_y_m");
    EXPECT_EQ(refusal(scenery, 1, "scenery"),
              "scenery/east.json.prefab_instances.0: 'terrain_y_m' is a dependency of 'x_m'");
    // A fresh document, since the one above would still be refused for its absent elevation.
    scenery = World{1}.document("scenery");
    member(scenery, "imported_vegetation/1").as_object().erase("scale");
    EXPECT_EQ(refusal(scenery, 1, "scenery"),
              "scenery/east.json.imported_vegetation.1: 'scale' is a required property");
}

// Fixes the line between the two stages: these documents have the right shape but wrong content,
// and the schema must let them through.
TEST_F(WorldSchema, LeavesTheValidatorItsOwnChecks) {
    // Values the validator refuses with messages of its own must reach it.
    Json world = World{1}.world();
    member(world, "sources/0/id") = "1map";                  // "Invalid source namespace"
    member(world, "patches/1/kind") = "corner";              // "Wrong kind for lattice cell (0, 1)"
    member(world, "transition_width_m") = 1.0;               // "Invalid transition width"
    put(world, "sources/0/terrain_metadata/projection", "local");  // metadata travels whole
    // The four changes are judged together. One "valid" covers them all, because any single
    // refusal would show up as a message.
    EXPECT_EQ(refusal(world, 1, "world"), "valid");
    member(world, "sources") = JsonArray{};                  // "Source count disagrees with world layout"
    EXPECT_EQ(refusal(world, 1, "world"), "valid");

    Json scenery = World{1}.document("scenery");
    member(scenery, "roads/0").as_object().erase("source_entity_id");  // "Scenery entity ID does not match ..."
    member(scenery, "roads/0").as_object().set("surface", "gravel");    // source members are carried
    member(scenery, "imported_vegetation/0").as_object().set("height_class", 3);
    // The source schema refuses a number for this member, but the world schema has to let it pass.
    member(scenery, "prefab_instances/0/frontage_road_id") = 7;         // "Scenery reference crosses namespace"
    EXPECT_EQ(refusal(scenery, 1, "scenery"), "valid");
}

// Goes through the real loader and then through compiled_scenery, so members that the hand-made
// documents do not have also meet the schema.
TEST_F(WorldSchema, CompiledSceneryOfARealExportPasses) {
    const std::filesystem::path archive =
        std::filesystem::path(VELDRANE_TESTDATA_DIR) / "archives" / "infozip-deflate.zip";
    if (!std::filesystem::exists(archive)) GTEST_SKIP() << "viewer export archives not found at " << archive;
    // The entry gives the archive as a full path, with its own folder as the second argument
    // below.
    Json entry = JsonObject{{"id", "ashby"}, {"path", archive.string()}, {"row", 0}, {"column", 1}};
    bundle::Bundle source = bundle::load_bundle(entry, archive.parent_path());
    // The bundle is loaded once and compiled twice, which works because compiled_scenery copies
    // what it changes.
    for (int version : {1, 2}) {
        // Vegetation and catalogue are handed over as pointers that may be null; the scenery is
        // dereferenced and must be there.
        Json document = compiled_scenery("ashby", *source.scenery, source.vegetation.get(), source.catalog.get(),
                                         228.0, version);
        // The schema alone would not notice a member lost on the way. This shows that a road's
        // name, which compiled_scenery never mentions, is carried over.
        EXPECT_EQ(member(document, "roads/0/name"), Json("Mill Lane"));
        EXPECT_EQ(refusal(document, version, "scenery"), "valid") << "version " << version;
    }
}

}  // namespace
}  // namespace veldrane::contracts
