/*
 * Checks how the scenery of one source is turned into a world document: coordinates shifted by an
 * origin, identifiers put under the source's name, elevations sampled from the height grid, and
 * asset references resolved or reported. The JSON texts RUNTIME, VEGETATION and CATALOG are
 * decoded by document() and joined by source() into a bundle with a matching 3 by 3 grid. Tests
 * compile that bundle with compile_scenery and compare the result with EXPECTED or with single
 * values worked out from the plane. The last test builds the same document piecewise through
 * SceneryCompiler, so the two routes must agree. The texts, the grid formula and EXPECTED depend
 * on each other, and a change to one needs matching changes in the others.
 */
#include "scenery/compile_scenery.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bundle/scenery.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/schema_catalog.hpp"
#include "support/source_documents.hpp"

namespace veldrane::scenery {
namespace {

using contracts::decode_json;
using contracts::Json;
using contracts::json_bytes;
using contracts::JsonArray;
using contracts::JsonObject;

// A 4 by 4 m source (3 by 3 samples, spacing 2.0) on the plane height = x / 2 + 5 z, which
// the triangles reproduce exactly at these positions. Every collection has an item; the
// hedgerow has both points and a position; p2 and v2 hold null references; the imported
// vegetation has one object in a source region and one in an external region; the
// catalogue defines one asset that nothing uses and misses two that instances use.
constexpr std::string_view RUNTIME = R"({
  "format": "quenfold-runtime-scenery", "schema_version": 3,
  "world": {"width_m": 4, "depth_m": 4, "terrain_spacing_m": 2},
  "terrain_float32_sha256": "0000",
  "place_regions": [{"id": "green", "name": "Green", "points": [[0, 0], [2, 0], [2, 2]]}],
  "land_use_regions": [{"id": "field", "kind": "meadow", "points": [[2, 2], [4, 2], [4, 4]]}],
  "roads": [{"id": "r7", "surface": "gravel", "points": [[0, 1], [4, 1.5]]}],
  "hedgerows": [{"id": "h1", "points": [[1, 0], [1, 4]], "x_m": 1, "z_m": 3.0}],
  "prefab_instances": [
    {"id": "p1", "asset_id": "cottage", "x_m": 1, "z_m": 1, "frontage_road_id": "r7", "tags": {"levels": [1, 2]}},
    {"id": "p2", "asset_id": "B1", "x_m": 3.5, "z_m": 0.5, "frontage_road_id": null}],
  "vegetation_instances": [
    {"id": "v1", "asset_id": "oak", "x_m": 2, "z_m": 3, "source_region_id": "field", "terrain_y_m": 999.0},
    {"id": "v2", "asset_id": "a1", "x_m": 0, "z_m": 4, "source_region_id": null}]
})";

// The first object's region "field" is a land use region of RUNTIME, so it resolves to the world
// scope; "old-wood" is not in RUNTIME and becomes the one external reference that the warnings
// count. The stored terrain_y_m of 7.0 deliberately disagrees with the plane: at (3, 3) the
// surface gives 1.5 + 15 = 16.5, which is what EXPECTED holds, so a stored elevation that leaked
// through would be noticed.
constexpr std::string_view VEGETATION = R"({
  "generated_object_count": 2, "project_id": "p-17", "project_name": "Vale", "seed": 5,
  "objects": [
    {"x_m": 3, "z_m": 3, "source_region_id": "field", "model_or_species": "quercus_robur", "type": "tree",
     "rotation_deg": 45.0, "scale": 1.1, "terrain_y_m": 7.0},
    {"x_m": 1, "z_m": 1, "source_region_id": "old-wood", "model_or_species": "betula", "type": "shrub",
     "rotation_deg": 0, "scale": 0.8}]
})";

// An asset's category and resource reach EXPECTED, while the extra "lod" member of the cottage
// does not. The well is listed in the output although no instance refers to it.
constexpr std::string_view CATALOG = R"({
  "format": "quenfold-asset-catalog", "schema_version": 3,
  "category_defaults": {"tree": {"wind": 0.5}},
  "assets": {
    "cottage": {"category": "building", "resource": "models/cottage.glb", "lod": 2},
    "oak": {"category": "tree", "resource": "models/oak.glb"},
    "well": {"category": "prop", "resource": "models/well.glb"}}
})";

// The source above compiled at origin [100, 40] (integers): integer coordinates stay integers,
// 1.5, 3.0 and 3.5 give floats; every elevation is a float sampled at the local position.
constexpr std::string_view EXPECTED = R"({
  "format": "terrain-world-scenery", "schema_version": 1,
  "coordinate_system": "X east/right, terrain Y elevation, Z south/down; metres",
  "source_id": "vale", "patch_id": "map-0-1",
  "place_regions": [{"id": "vale:entity:green", "source_entity_id": "green", "name": "Green",
                     "points": [[100, 40], [102, 40], [102, 42]]}],
  "land_use_regions": [{"id": "vale:entity:field", "source_entity_id": "field", "kind": "meadow",
                        "points": [[102, 42], [104, 42], [104, 44]]}],
  "roads": [{"id": "vale:entity:r7", "source_entity_id": "r7", "surface": "gravel",
             "points": [[100, 41], [104, 41.5]]}],
  "hedgerows": [{"id": "vale:entity:h1", "source_entity_id": "h1", "points": [[101, 40], [101, 44]],
                 "x_m": 101, "z_m": 43.0, "terrain_y_m": 15.5}],
  "prefab_instances": [
    {"id": "vale:entity:p1", "source_entity_id": "p1", "asset_id": "vale:asset:cottage", "x_m": 101, "z_m": 41,
     "terrain_y_m": 5.5, "frontage_road_id": "vale:entity:r7", "tags": {"levels": [1, 2]}},
    {"id": "vale:entity:p2", "source_entity_id": "p2", "asset_id": "vale:asset:B1", "x_m": 103.5, "z_m": 40.5,
     "terrain_y_m": 4.25, "frontage_road_id": null}],
  "vegetation_instances": [
    {"id": "vale:entity:v1", "source_entity_id": "v1", "asset_id": "vale:asset:oak", "x_m": 102, "z_m": 43,
     "terrain_y_m": 16.0, "source_region_id": "vale:entity:field"},
    {"id": "vale:entity:v2", "source_entity_id": "v2", "asset_id": "vale:asset:a1", "x_m": 100, "z_m": 44,
     "terrain_y_m": 20.0, "source_region_id": null}],
  "imported_vegetation": [
    {"id": "vale:imported-vegetation:0", "x_m": 103, "z_m": 43, "terrain_y_m": 16.5,
     "source_region_scope": "world", "source_region_id": "vale:entity:field",
     "model_reference_id": "vale:species:quercus_robur", "model_or_species": "quercus_robur", "type": "tree",
     "rotation_deg": 45.0, "scale": 1.1},
    {"id": "vale:imported-vegetation:1", "x_m": 101, "z_m": 41, "terrain_y_m": 5.5,
     "source_region_scope": "external", "source_region_id": "vale:external-region:old-wood",
     "model_reference_id": "vale:species:betula", "model_or_species": "betula", "type": "shrub",
     "rotation_deg": 0, "scale": 0.8}],
  "imported_vegetation_provenance": {"project_id": "p-17", "project_name": "Vale"},
  "assets": {
    "vale:asset:B1": {"source_asset_id": "B1", "namespace": "vale", "category": null, "resource": null,
                      "resolution": "unresolved"},
    "vale:asset:a1": {"source_asset_id": "a1", "namespace": "vale", "category": null, "resource": null,
                      "resolution": "unresolved"},
    "vale:asset:cottage": {"source_asset_id": "cottage", "namespace": "vale", "category": "building",
                           "resource": "models/cottage.glb", "resolution": "external-reference"},
    "vale:asset:oak": {"source_asset_id": "oak", "namespace": "vale", "category": "tree",
                       "resource": "models/oak.glb", "resolution": "external-reference"},
    "vale:asset:well": {"source_asset_id": "well", "namespace": "vale", "category": "prop",
                        "resource": "models/well.glb", "resolution": "external-reference"}},
  "category_defaults": {"tree": {"wind": 0.5}}
})";

// Gives shared ownership of an immutable document, so a test that wants different content has to
// build a new document and replace the pointer.
std::shared_ptr<const Json> document(std::string_view text) {
    return std::make_shared<const Json>(decode_json(text, "fixture"));
}

// A bundle assembled in memory, its warnings from the source contract's own check.
bundle::Bundle source(std::string_view vegetation = VEGETATION, std::string_view catalog = CATALOG) {
    // The path is joined by literal concatenation, so VELDRANE_SOURCE_DIR must expand to a string
    // literal.
    contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
    // Three points at 2 m spacing span 4 m, which has to match the world size and
    // terrain_spacing_m written in RUNTIME.
    test_support::TerrainShape shape;
    shape.points_x = 3;
    shape.points_z = 3;
    shape.spacing_m = 2.0;
    bundle::Bundle b;
    b.identifier = "vale";
    b.column = 1;
    b.metadata = std::make_shared<const Json>(test_support::terrain_metadata(shape));
    b.heights = std::make_shared<contracts::Grid>(3, 3);
    // Rows run along z and columns along x. Sample (z, x) lies at 2x and 2z metres, so x + 10z in
    // indices is x_m / 2 + 5 z_m in metres. For p2 at (3.5, 0.5) that gives 1.75 + 2.5 = 4.25.
    for (std::size_t z = 0; z < 3; ++z)
        for (std::size_t x = 0; x < 3; ++x) (*b.heights)(z, x) = static_cast<double>(x + 10 * z);
    b.scenery = document(RUNTIME);
    // An empty text means that the document is absent, not that it is an empty document: the
    // member stays unset.
    if (!vegetation.empty()) b.vegetation = document(vegetation);
    if (!catalog.empty()) b.catalog = document(catalog);
    // Runs after the documents are in place because it reads them. The result is stored in the
    // bundle, so a test that swaps a document afterwards keeps the warnings of the original
    // fixture.
    b.warnings = bundle::validate_scenery(*b.scenery, *b.metadata, b.vegetation.get());
    return b;
}

// The returned reference points into doc, which must outlive it; the tests therefore keep the
// compiled document in a named variable before binding an item.
const Json& item(const Json& doc, std::string_view collection, std::size_t index) {
    return doc.at(collection).as_array().at(index);
}

TEST(CompileScenery, WholeDocumentAndWarnings) {
    const bundle::Bundle b = source();
    // Pins the bundle's own warning first, since the expected list below starts with it; a changed
    // fixture stops the test here instead of showing up as a compile difference.
    ASSERT_EQ(b.warnings, std::vector<std::string>{"1 imported vegetation region references refer to external source regions"});
    const CompiledScenery compiled = compile_scenery(b, JsonArray{100, 40}, "map-0-1");
    // Canonical bytes compare number kinds too: 101 and 101.0 differ.
    EXPECT_EQ(json_bytes(compiled.document), json_bytes(decode_json(EXPECTED, "expected")));
    // The bundle's warnings come first, then the unresolved assets with B1 before a1. The unused
    // well adds no warning.
    EXPECT_EQ(compiled.warnings,
              (std::vector<std::string>{"1 imported vegetation region references refer to external source regions",
                                        "Unresolved asset reference: B1", "Unresolved asset reference: a1"}));
}

// Each case follows one coordinate of a different kind: p2's x is a fraction, the second x of r7
// an integer and h1's z a whole-valued float.
TEST(CompileScenery, ShiftKeepsNumberKindsAndSamplesLocally) {
    const bundle::Bundle b = source();
    struct Case {
        Json origin;
        Json p2_x, r7_second_x, h1_z;  // from 3.5, 4 and 3.0
    };
    // An integer origin leaves 4 an integer (4 + 228 = 232), while the equal float origin turns it
    // into 232.0. In the last case x moves by 6.5 and z by 2.25, so 3.5 becomes 10.0, 4 becomes
    // 10.5 and 3.0 becomes 5.25; swapped axes would show.
    const std::vector<Case> cases{
        {JsonArray{0, 0}, 3.5, 4, 3.0},
        {JsonArray{228, 0}, 231.5, 232, 3.0},
        {JsonArray{228.0, 0.0}, 231.5, 232.0, 3.0},
        {JsonArray{6.5, 2.25}, 10.0, 10.5, 5.25},
    };
    for (const Case& c : cases) {
        // Names the origin in failure messages, as the checks are the same for all cases.
        SCOPED_TRACE(json_bytes(c.origin));
        const Json doc = compile_scenery(b, c.origin, "map-0-0").document;
        const Json& p2 = item(doc, "prefab_instances", 1);
        EXPECT_EQ(json_bytes(p2.at("x_m")), json_bytes(c.p2_x));
        EXPECT_EQ(json_bytes(item(doc, "roads", 0).at("points")[1][0]), json_bytes(c.r7_second_x));
        EXPECT_EQ(json_bytes(item(doc, "hedgerows", 0).at("z_m")), json_bytes(c.h1_z));
        // The elevation never depends on the origin.
        EXPECT_TRUE(p2.at("terrain_y_m").is_real());
        // Exact comparison works because 4.25, like the heights below, is a short binary fraction.
        // Sampling at the shifted position would fall outside the 4 m grid for origins such as
        // 228.
        EXPECT_EQ(p2.at("terrain_y_m").as_real(), 4.25);
        EXPECT_EQ(item(doc, "hedgerows", 0).at("terrain_y_m").as_real(), 15.5);
        EXPECT_EQ(doc.at("imported_vegetation")[1].at("terrain_y_m").as_real(), 5.5);
    }
    // At the origin the coordinates keep their values while identifiers gain the namespace.
    const Json doc = compile_scenery(b, JsonArray{0, 0}, "map-0-0").document;
    // Comparing bytes and not values also catches an integer that came back as a float after
    // adding zero.
    EXPECT_EQ(json_bytes(item(doc, "place_regions", 0).at("points")), json_bytes(b.scenery->at("place_regions")[0].at("points")));
    EXPECT_EQ(item(doc, "place_regions", 0).at("id").as_string(), "vale:entity:green");
}

// Separates two situations that both give an empty imported list: without a document the
// provenance member is left out, while a document with no objects still passes on its project id
// and name.
TEST(CompileScenery, VegetationDocumentAbsentOrEmpty) {
    const Json absent = compile_scenery(source(""), JsonArray{0, 0}, "map-0-0").document;
    EXPECT_EQ(absent.at("imported_vegetation"), Json(JsonArray{}));
    EXPECT_EQ(absent.find("imported_vegetation_provenance"), nullptr);

    const CompiledScenery empty = compile_scenery(
        source(R"({"generated_object_count": 0, "project_id": "p", "project_name": "n", "objects": []})"),
        JsonArray{0, 0}, "map-0-0");
    EXPECT_EQ(empty.document.at("imported_vegetation"), Json(JsonArray{}));
    EXPECT_EQ(empty.document.at("imported_vegetation_provenance"),
              Json(JsonObject{{"project_id", "p"}, {"project_name", "n"}}));
    // With no objects there is no external region reference, so the first warning is already about
    // an asset.
    EXPECT_EQ(empty.warnings.front(), "Unresolved asset reference: B1");  // no bundle warning
}

// The two edits replace cottage and oak, leaving étable, B1, z9 and a1 in use. The well does not
// appear, because only the catalogue named it.
TEST(CompileScenery, WithoutCatalogueEveryUsedAssetIsUnresolvedInByteOrder) {
    bundle::Bundle b = source(VEGETATION, "");
    // Byte order of UTF-8 is code-point order: upper case before lower case, "é" after "z".
    Json runtime = *b.scenery;
    // The bytes C3 A9 are "é" in UTF-8. The hex escape ends at "t", which is not a hex digit; a
    // following letter from a to f would be read as part of it.
    runtime.at("prefab_instances").as_array()[0].as_object().set("asset_id", "\xC3\xA9table");
    runtime.at("vegetation_instances").as_array()[0].as_object().set("asset_id", "z9");
    b.scenery = std::make_shared<const Json>(std::move(runtime));
    const CompiledScenery compiled = compile_scenery(b, JsonArray{0, 0}, "map-0-0");

    EXPECT_EQ(compiled.document.at("category_defaults"), Json(JsonObject{}));
    std::vector<std::string> keys;
    for (const auto& [key, entry] : compiled.document.at("assets").as_object()) {
        keys.push_back(key);
        EXPECT_TRUE(entry.at("category").is_null() && entry.at("resource").is_null()) << key;
        EXPECT_EQ(entry.at("resolution").as_string(), "unresolved");
    }
    // The first bytes are 42, 61, 7A and C3 in hexadecimal. Comparing them as signed characters
    // would wrongly put C3 first.
    EXPECT_EQ(keys, (std::vector<std::string>{"vale:asset:B1", "vale:asset:a1", "vale:asset:z9",
                                              "vale:asset:\xC3\xA9table"}));
    EXPECT_EQ(compiled.warnings,
              (std::vector<std::string>{"1 imported vegetation region references refer to external source regions",
                                        "Unresolved asset reference: B1", "Unresolved asset reference: a1",
                                        "Unresolved asset reference: z9",
                                        "Unresolved asset reference: \xC3\xA9table"}));
}

TEST(CompileScenery, LeavesTheBundleUnchanged) {
    const bundle::Bundle b = source();
    const std::string before = json_bytes(*b.scenery) + json_bytes(*b.vegetation) + json_bytes(*b.catalog);
    // A const bundle does not protect the grid, which is reached through a pointer to a mutable
    // object, so its values are copied for comparison.
    const contracts::Grid heights = *b.heights;
    const std::vector<std::string> warnings = b.warnings;
    Json doc = compile_scenery(b, JsonArray{100, 40}, "map-0-1").document;
    // The compiled category defaults are a copy, not a view of the catalogue's.
    doc.at("category_defaults").as_object().set("added", 1);
    // Checked after the edit to doc, so that category defaults shared with the catalogue would
    // show up as changed catalogue bytes.
    EXPECT_EQ(json_bytes(*b.scenery) + json_bytes(*b.vegetation) + json_bytes(*b.catalog), before);
    EXPECT_EQ(*b.heights, heights);
    EXPECT_EQ(b.warnings, warnings);
}

// Covers the piecewise route: the skeleton supplies the members around the items, and item(list,
// i) supplies one entry at a time.
TEST(SceneryCompiler, SkeletonAndItemsMakeTheWholeDocument) {
    const bundle::Bundle b = source();
    const Json whole = decode_json(EXPECTED, "expected");
    SceneryCompiler compiler(b, JsonArray{100, 40}, "map-0-1");
    // Every member in the whole document's order, the item lists empty.
    std::vector<std::string> keys, whole_keys;
    for (const auto& [key, value] : compiler.skeleton().as_object()) keys.push_back(key);
    const CompiledScenery compiled = compile_scenery(b, JsonArray{100, 40}, "map-0-1");
    for (const auto& [key, value] : compiled.document.as_object()) whole_keys.push_back(key);
    EXPECT_EQ(keys, whole_keys);
    // The items go into a copy, so the compiler's own skeleton can still be checked for empty
    // lists while the loop fills this one.
    Json rebuilt = compiler.skeleton();
    for (std::size_t list = 0; list < ITEM_LISTS.size(); ++list) {
        EXPECT_EQ(compiler.skeleton().at(ITEM_LISTS[list]), Json(JsonArray{})) << ITEM_LISTS[list];
        // Stops the test on a wrong count before the inner loop asks for items by index.
        ASSERT_EQ(compiler.size(list), whole.at(ITEM_LISTS[list]).as_array().size()) << ITEM_LISTS[list];
        for (std::size_t i = 0; i < compiler.size(list); ++i)
            rebuilt.at(ITEM_LISTS[list]).as_array().push_back(compiler.item(list, i));
    }
    // Appending by rising index must reproduce the order of the lists in EXPECTED.
    EXPECT_EQ(json_bytes(rebuilt), json_bytes(whole));
    EXPECT_EQ(compiler.warnings(), compiled.warnings);
}

}  // namespace
}  // namespace veldrane::scenery
