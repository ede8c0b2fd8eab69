// The source document schemas: what a minimal bundle, the validator's rebuilt documents and
// real viewer exports look like, and which members and types they cannot do without.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "contracts/error.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/schema_catalog.hpp"
#include "support/source_documents.hpp"

namespace veldrane::contracts {
namespace {

namespace ts = test_support;

// Each test starts from a document known to pass, changes one thing or a few, and asks the schema
// whether the result still passes. The schemas themselves are the thing under test; the documents
// come from the test_support helpers.
class SourceSchema : public ::testing::Test {
protected:
    // GoogleTest calls this once, before the first test of the suite, so the directory is set
    // before any validate_schema call. VELDRANE_SOURCE_DIR has to be a string literal, because it
    // is joined to "/schemas" at compile time.
    static void SetUpTestSuite() { set_schema_directory(VELDRANE_SOURCE_DIR "/schemas"); }
};

// The part after "#" picks one definition in the file: "runtime" gives
// "source-v1.schema.json#runtime".
std::string schema_of(const std::string& definition) { return "source-v1.schema.json#" + definition; }

// Turns the exception of validate_schema into a yes or no. The definition name doubles as the
// label, since callers of this helper do not look at the message.
bool passes(const Json& document, const std::string& definition) {
    try {
        validate_schema(document, schema_of(definition), definition);
        return true;
    } catch (const CompilerError&) {
        // Only a CompilerError counts as a refusal. Any other exception leaves the function and
        // fails the test, so a broken setup is not mistaken for a document the schema turned down.
        return false;
    }
}

// One object of the imported vegetation with an elevation added. The "imported_placement"
// definition requires terrain_y_m, which the EveryMemberReadIsRequired test checks by removing it.
Json placement() {
    // The result is a value of its own, because the document it is taken from is a temporary that
    // ends with this statement.
    Json result = ts::imported_vegetation({}, 1).at("objects")[0];
    result.as_object().set("terrain_y_m", 12.25);
    return result;
}

// Builds a new document on every call, so a test may alter the result without affecting the next
// one.
Json minimal(const std::string& definition) {
    if (definition == "manifest") return ts::source_manifest();
    if (definition == "metadata") return ts::terrain_metadata();
    if (definition == "runtime") return ts::runtime_scenery();
    if (definition == "vegetation") return ts::imported_vegetation();
    if (definition == "catalog") return ts::asset_catalog();
    if (definition == "imported_placement") return placement();
    // A misspelt definition name in a test table ends the test here instead of reaching the
    // schema.
    throw std::logic_error("unknown definition " + definition);
}

// The member at a "/"-separated path of object keys and array indices.
Json& member(Json& document, const std::string& path) {
    // Walks down one step at a time and returns a reference into the document, so callers can
    // assign through it. "objects/1/x_m" goes to the member "objects", then to element 1, then to
    // "x_m".
    Json* node = &document;
    std::size_t start = 0;
    // With "<=" an empty path still makes one pass and looks up the empty key; it does not stand
    // for the document itself. That is why put and remove_member treat a path without a slash
    // separately.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        // The last step has no slash after it and runs to the end; start then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos) end = path.size();
        std::string step = path.substr(start, end - start);
        // The node decides how a step is read, not the step: "0" is an index in an array but a key
        // in an object. In an array, std::stoul throws when the step does not begin with a number.
        node = node->is_array() ? &node->as_array().at(std::stoul(step)) : &node->at(step);
        start = end + 1;
    }
    return *node;
}

// Sets the member at a path, adding it to its object when it is new.
void put(Json& document, const std::string& path, Json value) {
    // Splits at the last slash, so "roads/0/points/1" has the parent "roads/0/points" and the last
    // step "1". A path without a slash names a member of the document itself.
    auto slash = path.rfind('/');
    Json& parent = slash == std::string::npos ? document : member(document, path.substr(0, slash));
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    // An array element is replaced where it stands, so its index must exist already; only objects
    // can gain a member.
    if (parent.is_array())
        parent.as_array().at(std::stoul(last)) = std::move(value);
    else
        parent.as_object().set(last, std::move(value));
}

// Removes a member of an object; the path must not end at an array element.
void remove_member(Json& document, const std::string& path) {
    auto slash = path.rfind('/');
    Json& parent = slash == std::string::npos ? document : member(document, path.substr(0, slash));
    // A path that names nothing would leave the document intact, and the later complaint would
    // blame the schema. ASSERT_TRUE reports the path first, but it returns only from this helper,
    // and the calling test goes on.
    ASSERT_TRUE(parent.as_object().erase(slash == std::string::npos ? path : path.substr(slash + 1))) << path;
}

// The other tests rest on this one. If an unaltered document were refused, every refusal expected
// after a change would be met without proving anything about that change.
TEST_F(SourceSchema, MinimalDocumentsPass) {
    for (const char* definition : {"manifest", "metadata", "runtime", "vegetation", "catalog", "imported_placement"})
        EXPECT_NO_THROW(validate_schema(minimal(definition), schema_of(definition), definition)) << definition;
    EXPECT_TRUE(passes(ts::source_manifest(false, false), "manifest"));
    EXPECT_TRUE(passes(ts::imported_vegetation({}, 0), "vegetation"));
}

// Removes each listed member in turn and expects a refusal. The vegetation paths use element 1,
// which shows that the rules reach past the first element of the list.
TEST_F(SourceSchema, EveryMemberReadIsRequired) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"manifest",
         {"project_name", "contents", "contents/runtime_scenery", "contents/final_heightmap",
          "contents/terrain_metadata", "contents/resampled_vegetation", "contents/asset_catalog",
          "contents/runtime_scenery/path", "contents/final_heightmap/media_type",
          "contents/terrain_metadata/schema_version", "contents/asset_catalog/path"}},
        {"metadata",
         {"terrain_cells", "elevation_points", "terrain_spacing_m", "world_width_m", "world_depth_m",
          "minimum_elevation_m", "maximum_elevation_m", "sea_level_m", "lowland_reference_elevation_m",
          "uint16_reference_values", "terrain_cells/x", "terrain_cells/z", "elevation_points/total",
          "uint16_reference_values/sea_level", "uint16_reference_values/lowland_reference"}},
        {"runtime",
         {"world", "world/width_m", "world/depth_m", "world/terrain_spacing_m", "terrain_float32_sha256",
          "place_regions", "land_use_regions", "roads", "hedgerows", "prefab_instances", "vegetation_instances",
          "place_regions/0/id", "land_use_regions/0/points", "roads/0/points", "hedgerows/0/id",
          "prefab_instances/0/asset_id", "prefab_instances/0/frontage_road_id", "prefab_instances/0/x_m",
          "prefab_instances/0/z_m", "vegetation_instances/0/id", "vegetation_instances/0/source_region_id",
          "vegetation_instances/0/asset_id", "vegetation_instances/0/z_m"}},
        {"vegetation",
         {"generated_object_count", "objects", "project_id", "project_name", "objects/1/x_m", "objects/1/z_m",
          "objects/1/source_region_id", "objects/1/model_or_species", "objects/1/type", "objects/1/rotation_deg",
          "objects/1/scale"}},
        {"catalog", {"category_defaults", "assets", "assets/oak/category", "assets/cottage/resource"}},
        {"imported_placement",
         {"type", "model_or_species", "terrain_y_m", "rotation_deg", "scale", "x_m", "z_m", "source_region_id"}},
    };
    for (const auto& [definition, paths] : cases) {
        for (const auto& path : paths) {
            // A new document for every path keeps the removals from adding up. Otherwise the first
            // removal would explain all later refusals.
            Json document = minimal(definition);
            remove_member(document, path);
            EXPECT_FALSE(passes(document, definition)) << definition << " without " << path;
        }
    }
}

// Covers values that must pass as well as values that must not, so a schema that is too strict
// fails here too. A member can be required and still accept null:
// prefab_instances/0/frontage_road_id passes as null, yet removing it is refused in the test
// above.
TEST_F(SourceSchema, MembersHaveTheirTypes) {
    struct Case {
        std::string definition;
        std::string path;
        Json value;
        bool accepted;
    };
    // Numbers are judged by value: 4.0 passes as a count, 5.5 does not, and the string "16" is no
    // number at all. A point has exactly two numbers, so lists of one and of three are refused,
    // while an empty list of points passes.
    const std::vector<Case> cases = {
        {"metadata", "terrain_cells/x", 4.0, true},  // counts may be written as whole floats
        {"metadata", "elevation_points/z", 5.5, false},
        {"metadata", "terrain_cells/total", "16", false},
        {"metadata", "uint16_reference_values/sea_level", 5957.0, true},
        {"metadata", "sea_level_m", nullptr, false},
        {"metadata", "elevation_points", JsonArray{5, 5, 25}, false},
        {"manifest", "contents/runtime_scenery/schema_version", 3.0, true},
        {"manifest", "contents/runtime_scenery/schema_version", "3", false},
        {"manifest", "contents/terrain_metadata/format", nullptr, true},
        {"manifest", "contents/runtime_scenery/path", nullptr, false},
        {"manifest", "contents/final_heightmap/media_type", 1, false},
        {"runtime", "roads/0/points/0", JsonArray{1.0, 2.0, 3.0}, false},
        {"runtime", "roads/0/points/0", JsonArray{1.0}, false},
        {"runtime", "roads/0/points/1", JsonArray{"1", 2}, false},
        {"runtime", "roads/0/points", JsonArray{}, true},
        {"runtime", "prefab_instances/0/x_m", "2.5", false},
        {"runtime", "prefab_instances/0/frontage_road_id", nullptr, true},
        {"runtime", "prefab_instances/0/frontage_road_id", 7, false},
        {"runtime", "vegetation_instances/0/source_region_id", nullptr, true},
        {"runtime", "vegetation_instances/0/asset_id", nullptr, false},
        {"runtime", "place_regions/0/id", 1, false},
        {"runtime", "world/width_m", "8", false},
        {"runtime", "hedgerows", JsonObject{}, false},
        {"vegetation", "objects/0/source_region_id", nullptr, false},  // always a string
        {"vegetation", "generated_object_count", 2.0, true},
        {"vegetation", "objects/0/scale", "1.1", false},
        {"catalog", "category_defaults", JsonArray{}, false},
        {"catalog", "assets/oak/resource", nullptr, false},
        {"catalog", "assets/oak", "models/oak.glb", false},
    };
    for (const auto& c : cases) {
        Json document = minimal(c.definition);
        // put also adds a member that the minimal document does not have, so a row may give the
        // type of an optional member.
        put(document, c.path, c.value);
        EXPECT_EQ(passes(document, c.definition), c.accepted) << c.definition << " " << c.path;
    }
}

// Most objects tolerate members the schema does not name, but "contents" of the manifest does not.
TEST_F(SourceSchema, ExtraMembersWhereExportsCarryMore) {
    Json runtime = ts::runtime_scenery();
    member(runtime, "roads/0").as_object().set("surface", "gravel");
    member(runtime, "roads/0").as_object().set("x_m", 1.0);  // a road may also carry a position
    member(runtime, "roads/0").as_object().set("z_m", 1.0);
    // The value is a list holding one point, [[1, 1]], on an entity that is itself placed by a
    // position.
    member(runtime, "prefab_instances/0").as_object().set("points", JsonArray{Json(JsonArray{1, 1})});
    runtime.as_object().set("exported_at", "2024-05-01");
    EXPECT_TRUE(passes(runtime, "runtime"));

    Json manifest = ts::source_manifest();
    member(manifest, "contents/final_heightmap").as_object().set("bits", 16);
    manifest.as_object().set("viewer_version", "4.2");
    EXPECT_TRUE(passes(manifest, "manifest"));
    // The manifest has just passed with its other additions, so the refusal below can only come
    // from this sixth role. Its null value does not excuse it.
    member(manifest, "contents").as_object().set("preview_image", nullptr);
    EXPECT_FALSE(passes(manifest, "manifest")) << "the five roles are exact";

    Json metadata = ts::terrain_metadata();
    metadata.as_object().set("projection", "local");
    EXPECT_TRUE(passes(metadata, "metadata"));
}

TEST_F(SourceSchema, PlacedEntitiesKeepTheirPairsAndAssetsStayOnInstances) {
    Json runtime = ts::runtime_scenery();
    member(runtime, "roads/0").as_object().set("x_m", 1.0);
    EXPECT_FALSE(passes(runtime, "runtime")) << "x_m without z_m";
    // Starts again from an unaltered document. The road with half a position would otherwise cause
    // the second refusal as well.
    runtime = ts::runtime_scenery();
    member(runtime, "hedgerows/0").as_object().set("asset_id", "oak");
    EXPECT_FALSE(passes(runtime, "runtime"));
}

// The role stays in the manifest with null as its value. Leaving it out is a different case,
// refused for all five roles in EveryMemberReadIsRequired.
TEST_F(SourceSchema, OnlyVegetationAndCatalogueRolesMayBeNull) {
    const std::vector<std::pair<std::string, bool>> roles = {
        {"runtime_scenery", false}, {"final_heightmap", false}, {"terrain_metadata", false},
        {"resampled_vegetation", true}, {"asset_catalog", true}};
    for (const auto& [role, nullable] : roles) {
        Json manifest = ts::source_manifest();
        // member returns a reference, so the assignment replaces the whole role object inside the
        // manifest.
        member(manifest, "contents/" + role) = nullptr;
        EXPECT_EQ(passes(manifest, "manifest"), nullable) << role;
    }
}

TEST_F(SourceSchema, AcceptsWhatTheValidatorRebuilds) {
    // Rebuilt runtime scenery: exactly the members the validator writes, with terrain_y_m on
    // every entity that has x_m, an entity with both points and a position among them.
    Json runtime = ts::runtime_scenery();
    JsonObject rebuilt;
    // Copies the members by name, so anything else the helper's document might hold stays behind.
    for (const char* key : {"format", "schema_version", "coordinate_system", "world", "terrain_float32_sha256",
                            "place_regions", "land_use_regions", "roads", "hedgerows", "prefab_instances",
                            "vegetation_instances"})
        rebuilt.set(key, runtime.at(key));
    // The object is moved into a Json because member walks a Json, not a JsonObject.
    Json rebuilt_runtime = std::move(rebuilt);
    member(rebuilt_runtime, "prefab_instances/0").as_object().set("terrain_y_m", 3.5);
    member(rebuilt_runtime, "vegetation_instances/0").as_object().set("terrain_y_m", -1.25);
    // The position mixes integers with a float, and zero is a valid coordinate and elevation.
    auto& road = member(rebuilt_runtime, "roads/0").as_object();
    road.set("x_m", 0);
    road.set("z_m", 8);
    road.set("terrain_y_m", 0.0);
    EXPECT_TRUE(passes(rebuilt_runtime, "runtime"));
    // An added elevation is not ignored like an unknown member: it must be a number.
    member(rebuilt_runtime, "prefab_instances/0/terrain_y_m") = "3.5";
    EXPECT_FALSE(passes(rebuilt_runtime, "runtime"));

    // Rebuilt catalogue: definitions of exactly category and resource, or none at all.
    Json catalog = JsonObject{{"format", "quenfold-asset-catalog"}, {"schema_version", 3},
                              {"category_defaults", JsonObject{{"tree", JsonObject{{"lod", 2}}}}},
                              {"assets", JsonObject{{"oak", JsonObject{{"category", "tree"}, {"resource", "oak.glb"}}}}}};
    EXPECT_TRUE(passes(catalog, "catalog"));
    // Both tables stay present as empty objects; the schema requires the members, not entries in
    // them.
    member(catalog, "assets") = JsonObject{};
    member(catalog, "category_defaults") = JsonObject{};
    EXPECT_TRUE(passes(catalog, "catalog"));

    // The imported placement the validator forms, with its label on failure.
    Json formed = JsonObject{{"type", "tree"}, {"model_or_species", "quercus_robur"}, {"terrain_y_m", 4.0},
                             {"rotation_deg", 45}, {"scale", 1.1}, {"x_m", 0.0}, {"z_m", 8},
                             {"source_region_id", "R7"}};
    // The label differs from the definition name here, which lets the check below tell which of
    // the two the message uses.
    EXPECT_NO_THROW(validate_schema(formed, schema_of("imported_placement"), "imported vegetation placement"));
    formed.as_object().erase("scale");
    try {
        validate_schema(formed, schema_of("imported_placement"), "imported vegetation placement");
        // Without this line the test would succeed quietly if validate_schema did not throw.
        ADD_FAILURE() << "a placement without scale passed";
    } catch (const CompilerError& error) {
        // rfind with position 0 can match only at the very start, so 0 means that the message
        // begins with the label.
        EXPECT_EQ(std::string(error.what()).rfind("imported vegetation placement", 0), 0u) << error.what();
    }
}

// Owns an open archive.
struct ArchiveCloser {
    // zip_discard closes the archive without writing anything back and cannot fail, which suits a
    // deleter for an archive that is only read.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Returns the uncompressed content of one member and throws std::runtime_error when it cannot be
// found, opened or read in full.
std::string read_member(zip_t* archive, const char* name) {
    zip_stat_t stat;
    if (zip_stat(archive, name, 0, &stat) != 0) throw std::runtime_error(std::string("no member ") + name);
    // Closes the member on every way out, the exceptions below included. A null pointer is not
    // passed to zip_fclose.
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(archive, name, 0), &zip_fclose);
    if (!file) throw std::runtime_error(std::string("cannot open member ") + name);
    std::string bytes(stat.size, '\0');
    // zip_fread returns -1 on an error and may return fewer bytes than asked. Comparing as signed
    // numbers catches both.
    if (zip_fread(file.get(), bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size()))
        throw std::runtime_error(std::string("cannot read member ") + name);
    return bytes;
}

TEST_F(SourceSchema, RealViewerExportsPass) {
    const std::filesystem::path archive_path =
        std::filesystem::path(VELDRANE_TESTDATA_DIR) / "archives" / "infozip-deflate.zip";
    // GTEST_SKIP returns from the test and marks it as skipped, so a checkout without the archives
    // does not count as a pass.
    if (!std::filesystem::exists(archive_path)) GTEST_SKIP() << "viewer export archives not found at " << archive_path;
    int error = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(archive_path.c_str(), ZIP_RDONLY, &error));
    // Stops the test before a null archive is used.
    ASSERT_TRUE(archive) << "cannot open " << archive_path;

    // The manifest is read first because it holds the names of the other members.
    Json manifest = decode_json(read_member(archive.get(), "bundle_manifest.json"), "bundle manifest");
    EXPECT_NO_THROW(validate_schema(manifest, schema_of("manifest"), "bundle manifest"));
    // Role names and definition names differ, so they are paired here. final_heightmap is left
    // out, having no definition of its own among those tested.
    const std::vector<std::pair<std::string, std::string>> roles = {{"runtime_scenery", "runtime"},
                                                                    {"terrain_metadata", "metadata"},
                                                                    {"resampled_vegetation", "vegetation"},
                                                                    {"asset_catalog", "catalog"}};
    for (const auto& [role, definition] : roles) {
        // The member name is taken from the manifest and also serves as the label, so a failure
        // names the document inside the archive.
        const std::string& name = manifest.at("contents").at(role).at("path").as_string();
        Json document = decode_json(read_member(archive.get(), name.c_str()), name);
        EXPECT_NO_THROW(validate_schema(document, schema_of(definition), name)) << role;
    }
}

}  // namespace
}  // namespace veldrane::contracts
