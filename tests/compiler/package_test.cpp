// Whole packages written by compile_world: every document passes its schema and is named by
// the digest of its bytes, documents have their exact form, number kinds follow the spacing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <set>

#include "compiler/compile_world.hpp"
#include "compiler/package_writer.hpp"
#include "contracts/digest.hpp"
#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/schema_catalog.hpp"
#include "support/scratch_directory.hpp"
#include "support/source_documents.hpp"
#include "support/world_fixture.hpp"

namespace veldrane::compiler {
namespace {

namespace fs = std::filesystem;
using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

Json read(const fs::path& path) { return contracts::read_json(path); }

// Every file of the package, relative to its root.
std::set<std::string> package_files(const fs::path& root) {
    // Paths are kept relative and with forward slashes, so they can be compared directly with the
    // path members that world.json holds. Directories are skipped, so an empty one left in the
    // package would not show up here.
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).generic_string());
    return files;
}

// Checks each FileReference of world.json against its file and schema definition and that
// nothing else is in the package.
void expect_referenced_package(const fs::path& root) {
    const Json world = read(root / "world.json");
    // The definition is picked by the document's own version: for schema_version 1 the world is
    // checked against world-v1.schema.json#world, and each referenced document against another
    // definition of the same schema.
    const std::string schema = "world-v" + std::to_string(world.at("schema_version").as_integer()) + ".schema.json#";
    EXPECT_NO_THROW(contracts::validate_schema(world, schema + "world", "world"));
    // Starts with world.json itself, which no reference names; check adds each path it follows.
    // Being a set, it would hide two references that share one path.
    std::set<std::string> expected{"world.json"};
    const auto check = [&](const Json& reference, const std::string& definition) {
        const std::string relative = reference.at("path").as_string();
        expected.insert(relative);
        const std::string bytes = contracts::read_file(root / relative);
        // The digest is taken over the stored bytes before any decoding, so a mere change of
        // spacing or number form in the file breaks it.
        EXPECT_EQ(reference.at("sha256").as_string(), contracts::sha256(bytes)) << relative;
        const Json document = contracts::decode_json(bytes, relative);
        // Decoding and encoding again must give back the same bytes. This catches a document that
        // is valid JSON with a right digest but not in the writer's exact form.
        EXPECT_EQ(contracts::json_bytes(document), bytes) << relative << " is not canonical";
        EXPECT_NO_THROW(contracts::validate_schema(document, schema + definition, relative));
    };
    for (const Json& patch : world.at("patches").as_array()) check(patch.at("terrain"), "terrain");
    for (const Json& source : world.at("sources").as_array()) check(source.at("scenery"), "scenery");
    check(world.at("boundaries"), "boundaries");
    check(world.at("report"), "report");
    // The sets must match both ways: a file that nothing refers to fails here, while a referenced
    // file that is absent already fails when check reads it.
    EXPECT_EQ(package_files(root), expected);
}

// Compiles worlds into a scratch directory and hands back the output path. GoogleTest builds a new
// fixture for each test, so no test sees another's packages, while the schema directory is set
// once, before the first test of the suite.
class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite() { contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas"); }
    // The name keeps several compiles in one test apart: "integer" reads its layout from
    // in-integer and writes its package to integer, beside in-float and float.
    fs::path compile(const test_support::WorldOptions& options, const std::string& name = "package") {
        const fs::path layout = test_support::write_world(directory_ / ("in-" + name), options);
        const fs::path output = directory_ / name;
        compile_world(layout, output);
        return output;
    }
    test_support::ScratchDirectory directory_;
};

TEST_F(Package, ExampleWorldIsWrittenWhole) {
    const fs::path output = directory_ / "harrow";
    compile_world(fs::path(VELDRANE_SOURCE_DIR) / "examples/layout.json", output);
    expect_referenced_package(output);
    // Private while staged, then the mode of any new directory.
    EXPECT_EQ(fs::status(output).permissions(), fs::perms(contracts::mode_under_umask(0777)));
    EXPECT_EQ(read(output / "world.json").at("patches").as_array().size(), 9u);
}

// The smallest world, compared member by member: with a single source there are no neighbours, so
// the maps of neighbours and boundaries are empty objects rather than left out.
TEST_F(Package, OneSourceWorldHasOnePatchNoBoundariesAndOneWaterRegion) {
    test_support::WorldOptions options;
    const fs::path output = compile(options);
    expect_referenced_package(output);
    const Json world = read(output / "world.json");
    const Json& patch = world.at("patches")[0];
    // The terrain reference is copied from the patch under test because its digest depends on the
    // heights; expect_referenced_package has already checked it against the file. Every other
    // member is spelled out.
    const Json expected_patch = JsonObject{
        {"id", "map-0-0"},
        {"kind", "source"},
        {"lattice_row", 0},
        {"lattice_column", 0},
        {"source_id", "r0c0"},
        {"origin_m", JsonArray{0.0, 0.0}},
        {"bounds_m", JsonObject{{"min_x", 0.0}, {"min_z", 0.0}, {"max_x", 8.0}, {"max_z", 8.0}}},
        {"neighbours", JsonObject{}},
        {"boundaries", JsonObject{}},
        {"terrain", patch.at("terrain")},
    };
    EXPECT_EQ(patch, expected_patch);
    EXPECT_EQ(patch.at("terrain").at("path"), Json("terrain/map-0-0.json"));
    const Json water = JsonArray{JsonObject{
        {"source_id", "r0c0"}, {"patch_id", "map-0-0"}, {"bounds_m", patch.at("bounds_m")}, {"level_m", 0.0}}};
    EXPECT_EQ(world.at("water_regions"), water);
    // Equality of Json numbers goes by value and not by kind, so 0 and 0.0 compare equal here.
    // Where the kind matters, the tests ask is_integer or is_real separately.
    EXPECT_EQ(world.at("bounds_m"), (JsonObject{{"min_x", 0}, {"min_z", 0}, {"max_x", 8.0}, {"max_z", 8.0}}));
    // Without a sea level policy the optional members are absent altogether, not present as null.
    EXPECT_FALSE(world.as_object().contains("sea_level_policy"));
    EXPECT_FALSE(world.at("sources")[0].as_object().contains("vertical_offset_m"));

    const Json report = read(output / "compilation-report.json");
    EXPECT_EQ(report.at("patch_count"), Json(1));
    EXPECT_EQ(report.at("boundary_count"), Json(0));
    EXPECT_EQ(report.at("steep_slope_degrees"), Json(45));
    EXPECT_FALSE(report.as_object().contains("source_elevations"));
    // The fixture's catalogue defines every asset it uses and its vegetation stays inside; its
    // small terrain is steep.
    EXPECT_EQ(report.at("warnings"), Json(JsonArray{"map-0-0: triangle slope exceeds 45 degrees"}));
    // The document is written even when there is nothing to list, with an empty array for its
    // edges.
    EXPECT_EQ(read(output / "boundaries.json").at("edges"), Json(JsonArray{}));

    const Json heightfield = read(output / "terrain/map-0-0.json");
    // Five points give four intervals of 2 m, which is the 8 m side seen in the bounds.
    EXPECT_EQ(heightfield.at("point_count_x"), Json(5));
    EXPECT_EQ(heightfield.at("heights_m").as_array().size(), 5u);
    // Heights stay real numbers whatever the kind of the spacing, unlike the positions and widths
    // in NumberKindsFollowTheSpacing.
    EXPECT_TRUE(heightfield.at("heights_m")[0][0].is_real());
}

// Compiles the same two-source world twice, changing only whether the spacing is stored as an
// integer. Values must agree between the runs, while the kinds of the derived lengths must follow
// the spacing.
TEST_F(Package, NumberKindsFollowTheSpacing) {
    for (const bool integer : {true, false}) {
        test_support::WorldOptions options;
        options.columns = 2;
        options.transition_width_m = 100;
        // The row and column are ignored, so both sources get the same kind of spacing. In the
        // float run the fixture's metadata is left as it is.
        options.amend = [&](test_support::BundleFixture& bundle, int, int) {
            if (integer) bundle.metadata.as_object().set("terrain_spacing_m", 2);
        };
        const fs::path output = compile(options, integer ? "integer" : "float");
        expect_referenced_package(output);
        const Json world = read(output / "world.json");
        // Patch 1 is the transition strip between the two sources. It starts where the first
        // source ends, at x = 8.
        const Json& strip = world.at("patches")[1];
        EXPECT_EQ(strip.at("id"), Json("strip-0-1"));
        EXPECT_EQ(world.at("transition_width_m").is_integer(), integer);
        // This comparison holds for 100 and for 100.0, so it checks the value in both runs and
        // leaves the kind to the line before.
        EXPECT_EQ(world.at("transition_width_m"), Json(100));
        EXPECT_EQ(strip.at("origin_m")[0].is_integer(), integer);
        EXPECT_EQ(strip.at("origin_m")[0], Json(8));
        // The width is source, strip and source: 8 + 100 + 8 = 116.
        EXPECT_EQ(world.at("bounds_m").at("max_x"), Json(116));
        EXPECT_EQ(world.at("bounds_m").at("max_x").is_integer(), integer);
        // Held by value, since the document returned by read is a temporary that ends with this
        // statement. The two edges are the strip's seams with the source on either side.
        const Json edges = read(output / "boundaries.json").at("edges");
        EXPECT_EQ(edges.as_array().size(), 2u);
        EXPECT_EQ(edges[0].at("spacing_m").is_integer(), integer);
        EXPECT_TRUE(edges[0].at("heights_m")[0].is_real());
    }
}

// Two by two sources make a lattice of three by three patches: four sources, four strips and the
// corner where the strips meet. Normalizing moves each source vertically so that its own sea level
// lands on the target of 0.
TEST_F(Package, NormalizingTwoByTwoWorldHasAWaterRegionPerPatchAtTheTarget) {
    test_support::WorldOptions options;
    options.rows = options.columns = 2;
    options.version = 2;
    options.sea_level_policy = JsonObject{{"mode", "normalize"}, {"target_sea_level_m", 0}};
    // Indexed by row and column, with levels on both sides of the target, so that offsets of both
    // signs and a zero offset occur.
    const double sea_levels[2][2] = {{0.0, 2.5}, {-1.25, 1.75}};
    options.amend = [&](test_support::BundleFixture& bundle, int row, int column) {
        // Works on a copy of the shared shape, so one source's sea level does not carry over to
        // the next. Only the metadata is rebuilt; the stored terrain of the four bundles stays
        // alike, which the height comparison at the end relies on.
        test_support::TerrainShape shape = options.bundle.shape;
        shape.sea_level_m = sea_levels[row][column];
        bundle.metadata = test_support::terrain_metadata(shape);
    };
    const fs::path output = compile(options);
    expect_referenced_package(output);
    const Json world = read(output / "world.json");
    EXPECT_EQ(world.at("sea_level_policy"), options.sea_level_policy);
    const JsonArray& water = world.at("water_regions").as_array();
    ASSERT_EQ(water.size(), 9u);
    int without_source = 0;
    for (const Json& region : water) {
        // The bool adds one for each region whose source_id is null. Those are the four strips and
        // the corner, 9 - 4 = 5, and such regions carry the member as null rather than omitting
        // it.
        without_source += region.at("source_id").is_null();
        EXPECT_EQ(region.at("level_m"), Json(0));
    }
    EXPECT_EQ(without_source, 5);

    const Json& east = world.at("sources")[1];
    // The offset is target minus original level, 0 - 2.5 = -2.5, for the source r0c1 at index 1.
    EXPECT_EQ(east.at("vertical_offset_m"), Json(-2.5));
    EXPECT_EQ(east.at("terrain_metadata").at("sea_level_m"), Json(2.5));  // never translated
    EXPECT_EQ(east.at("compiled_elevation").at("sea_level_m"), Json(0.0));
    const Json report = read(output / "compilation-report.json");
    const Json expected_record = JsonObject{{"source_id", "r0c1"},
                                            {"original_sea_level_m", 2.5},
                                            {"compiled_sea_level_m", 0.0},
                                            {"vertical_offset_m", -2.5}};
    EXPECT_EQ(report.at("source_elevations")[1], expected_record);
    EXPECT_EQ(report.at("sea_level_policy"), options.sea_level_policy);
    // Three by three patches meet along 3 * 2 = 6 seams in one direction and 6 in the other, 12 in
    // all.
    EXPECT_EQ(report.at("boundary_count"), Json(12));

    // The east source's stored heights are its decoded heights moved down by 2.5 m.
    const Json west_heights = read(output / "terrain/map-0-0.json").at("heights_m");
    const Json east_heights = read(output / "terrain/map-0-1.json").at("heights_m");
    // The west source has sea level 0.0 and so an offset of zero, which makes its heights the
    // untouched reference. One point inside the grid is compared exactly, without a tolerance.
    EXPECT_EQ(east_heights[2][3].as_real(), west_heights[2][3].as_real() - 2.5);
}

// Compares the heightfield written straight from the grid with the bytes json_bytes gives for the
// complete document. The grid has 700 * 900 = 630000 heights, far too much text for one small
// buffer.
TEST_F(Package, HeightfieldsAreWrittenInPiecesAsTheCanonicalWriterWouldWriteThem) {
    contracts::Grid heights(700, 900);
    JsonArray rows;
    for (std::size_t z = 0; z < heights.rows(); ++z) {
        JsonArray row;
        for (std::size_t x = 0; x < heights.columns(); ++x) {
            const double xd = static_cast<double>(x);
            // Mixes short and extreme numbers. Where x is a multiple of 7 the added -0.0 changes
            // nothing, so z = 0, x = 7 gives about -0.001813; in the other columns 1e300 swallows
            // the small terms.
            heights(z, x) = 0.1 * static_cast<double>(z) - 3.7e-5 * xd * xd + (x % 7 == 0 ? -0.0 : 1e300);
            // Takes the value back from the grid instead of computing it again, so both sides
            // format the very same double.
            row.emplace_back(heights(z, x));
        }
        rows.emplace_back(std::move(row));
    }
    // The list of heights is left empty for the writer, which takes them from the grid. It is
    // filled in only afterwards, to build the expected bytes.
    Json heightfield = JsonObject{{"format", "terrain-world-heightfield"}, {"schema_version", 1},
                                  {"patch_id", "map-0-0"},            {"spacing_m", 2},
                                  {"point_count_x", 900},             {"point_count_z", 700},
                                  {"heights_m", JsonArray{}}};
    PackageWriter writer(directory_.path(), 1);
    const Json reference = writer.write_heightfield("terrain/map-0-0.json", heightfield, heights);
    const std::string bytes = contracts::read_file(directory_ / "terrain/map-0-0.json");
    heightfield.as_object().set("heights_m", std::move(rows));
    EXPECT_EQ(bytes, contracts::json_bytes(heightfield));
    // The returned reference must carry the path as given, relative to the package, and the digest
    // of the bytes that really reached the file.
    EXPECT_EQ(reference, (JsonObject{{"path", "terrain/map-0-0.json"}, {"sha256", contracts::sha256(bytes)}}));
}

TEST_F(Package, BoundariesAreWrittenAsTheCanonicalWriterWouldWriteThem) {
    // A long record, whose text crosses the writer's pieces many times, a record of no
    // vertices, and a short one of awkward numbers.
    geometry::BoundaryLines long_line, awkward_line;
    for (std::size_t i = 0; i < 40000; ++i) {
        const double t = static_cast<double>(i);
        long_line.heights_m.push_back(0.1 * t - 3.7e-5 * t * t);
        // Normals are stored flat, three numbers to a vertex, so 40000 heights go with 120000
        // numbers. They need not be of unit length, since only their text is under test.
        long_line.normals.insert(long_line.normals.end(), {-1e-3 * t, 1.0 / (1.0 + t), i % 5 == 0 ? -0.0 : 0.25});
    }
    // Negative zero, a huge value, the smallest positive double and a whole real number each have
    // a form that is easy to get wrong.
    awkward_line.heights_m = {-0.0, 1e300, 5e-324, 100.0};
    // Twelve numbers make the four normals that match the four heights; among them is the most
    // negative finite double.
    awkward_line.normals = {-0.0, 1.0, -0.0, 0.1, 0.9, 1e-05, -1.7976931348623157e+308, 2.0, 3.0, 0.5, 0.5, 0.5};
    const std::vector<geometry::BoundaryLines> lines = {long_line, {}, awkward_line};

    JsonArray records, whole_records;
    for (std::size_t r = 0; r < lines.size(); ++r) {
        const std::string owner = "patch-" + std::to_string(r);
        // The second member's patch_id spells out an empty heights_m list inside a string. A
        // writer that finds the place for the heights by searching the text must not mistake it
        // for the real member.
        Json record = JsonObject{
            {"id", owner + ":east"},
            {"owner_patch_id", owner},
            {"members", JsonArray{JsonObject{{"patch_id", owner}, {"side", "east"}},
                                  JsonObject{{"patch_id", "\"heights_m\":[]"}, {"side", "west"}}}},
            {"origin_m", JsonArray{4, 0}},
            {"axis", "z"},
            {"spacing_m", 2},
            {"heights_m", JsonArray{}},
            {"normals", JsonArray{}},
        };
        // The copy is taken while both lists are still empty; this version goes to the writer. The
        // record is then filled and goes to the expected document.
        records.push_back(record);
        JsonArray normals;
        // Groups the flat numbers into triples: i = 0, 3, 6 and 9 for the twelve of the last line.
        // The record without vertices never enters the loop and keeps an empty list.
        for (std::size_t i = 0; i < lines[r].normals.size(); i += 3)
            normals.emplace_back(JsonArray{lines[r].normals[i], lines[r].normals[i + 1], lines[r].normals[i + 2]});
        record.as_object().set("heights_m", JsonArray(lines[r].heights_m.begin(), lines[r].heights_m.end()));
        record.as_object().set("normals", std::move(normals));
        whole_records.push_back(std::move(record));
    }
    // Both documents come from the same frame, so they can differ only in their edges.
    const auto document = [](JsonArray edges) {
        return Json(
            JsonObject{{"format", "terrain-world-boundaries"}, {"schema_version", 1}, {"edges", std::move(edges)}});
    };

    PackageWriter writer(directory_.path(), 1);
    // Records and lines are matched by position: record r takes its heights and normals from
    // lines[r].
    const Json reference = writer.write_boundaries("boundaries.json", document(std::move(records)), lines);
    const std::string bytes = contracts::read_file(directory_ / "boundaries.json");
    EXPECT_EQ(bytes, contracts::json_bytes(document(std::move(whole_records))));
    EXPECT_EQ(reference, (JsonObject{{"path", "boundaries.json"}, {"sha256", contracts::sha256(bytes)}}));
}

// A scenery document for write_with_lists: its members, the item lists empty, and items made
// on request; `item` may spoil one of them.
struct ListedScenery {
    Json skeleton = JsonObject{
        {"format", "terrain-world-scenery"},
        {"schema_version", 1},
        {"coordinate_system", "X east/right, terrain Y elevation, Z south/down; metres"},
        {"source_id", "s"},
        {"patch_id", "map-0-0"},
        {"place_regions", JsonArray{}},
        {"land_use_regions", JsonArray{}},
        {"roads", JsonArray{}},
        {"hedgerows", JsonArray{}},
        {"prefab_instances", JsonArray{}},
        {"vegetation_instances", JsonArray{}},
        {"imported_vegetation", JsonArray{}},
        {"assets", JsonObject{}},
        // Not a list of the document, though it looks like one to a search of the text.
        {"category_defaults", JsonObject{{"tree", JsonObject{{"vegetation_instances", JsonArray{}}}}}},
    };
    // Few but very long roads and many short plants, so that pieces are crossed both within one
    // item and between items.
    std::size_t roads = 3, vegetation = 20000;
    // Does nothing unless a test replaces it. It gets the list name and index, so a test can
    // damage exactly one item.
    std::function<void(std::string_view list, std::size_t index, JsonObject& item)> spoil = [](auto, auto, auto&) {};

    // Makes the item from its list and index alone, so the item written singly and the one placed
    // in the whole document are the same however often it is asked for.
    Json item(std::string_view list, std::size_t i) const {
        const double t = static_cast<double>(i);
        JsonObject made{{"id", "s:entity:" + std::string(list) + "-" + std::to_string(i)}};
        if (list == "roads") {
            JsonArray points;
            // With 30000 points a single road takes more than 256 KiB of text, so even one item
            // does not fit in a piece of that size.
            for (std::size_t k = 0; k < 30000; ++k) points.push_back(JsonArray{0.5 * static_cast<double>(k), t});
            made.set("points", std::move(points));
        } else {
            made.set("x_m", 0.1 * t);
            // An integer among reals, so that the kind of each number has to survive. The label
            // below holds quotes, a newline and the text of an empty list, all of which must stay
            // inside its string.
            made.set("z_m", static_cast<long long>(i));
            made.set("terrain_y_m", -0.0);
            made.set("label", "\"vegetation_instances\":[]\n");
        }
        // Runs last, on the finished item, so it can erase or replace any member set above.
        spoil(list, i, made);
        return made;
    }
    // The functions hold this object by pointer, so it must stay alive and in place while the
    // lists are in use. They look up spoil when called, so a change made after this call still
    // takes effect.
    std::vector<ItemList> lists() const {
        return {{"roads", "scenery_entity", roads, [this](std::size_t i) { return item("roads", i); }},
                {"vegetation_instances", "scenery_entity", vegetation,
                 [this](std::size_t i) { return item("vegetation_instances", i); }},
                {"imported_vegetation", "imported_vegetation", 0, [](std::size_t) { return Json(); }}};
    }
    // Builds in memory what the writer has to produce piece by piece: a copy of the skeleton with
    // each list filled in index order. A list that is missing from the skeleton would make the
    // lookup fail.
    Json whole() const {
        Json document = skeleton;
        for (const ItemList& list : lists())
            for (std::size_t i = 0; i < list.size; ++i)
                document.as_object().at(list.name).as_array().push_back(list.item(i));
        return document;
    }
};

// Turns the outcome of a write into text so that two ways of writing can be compared. Success
// gives an empty string, and the "file: " prefix tells a file-system failure from a schema
// refusal. Exceptions of other types pass through and fail the test.
std::string message_of(const std::function<void()>& write) {
    try {
        write();
    } catch (const contracts::CompilerError& error) {
        return error.message();
    } catch (const fs::filesystem_error& error) {
        return std::string("file: ") + error.what();
    }
    return "";
}

TEST_F(Package, ListsWrittenAnItemAtATimeGiveTheWholeDocumentsBytes) {
    const ListedScenery scenery;
    PackageWriter writer(directory_.path(), 1);
    const Json reference = writer.write_with_lists("scenery/s.json", scenery.skeleton, "scenery", scenery.lists());
    const std::string bytes = contracts::read_file(directory_ / "scenery/s.json");
    EXPECT_EQ(bytes, contracts::json_bytes(scenery.whole()));
    // The bound is 2 * 262144 = 524288 bytes, which guards against the test shrinking until
    // everything fits in one piece.
    EXPECT_GT(bytes.size(), 2u * (256u << 10));  // written in many pieces
    EXPECT_EQ(reference, (JsonObject{{"path", "scenery/s.json"}, {"sha256", contracts::sha256(bytes)}}));
}

// For each case the whole document is written first to learn the refusal, then the item-at-a-time
// way must give the identical message, however far into the lists the fault lies.
TEST_F(Package, ListsWrittenAnItemAtATimeFailAsTheWholeDocumentWould) {
    struct Case {
        std::string name;
        std::function<void(ListedScenery&)> spoil;
    };
    const std::vector<Case> cases{
        {"an item without id", [](ListedScenery& s) {
             s.spoil = [](std::string_view list, std::size_t i, JsonObject& item) {
                 // Far inside the list, so thousands of good items have already been handled when
                 // the refusal comes.
                 if (list == "vegetation_instances" && i == 12345) item.erase("id");
             };
         }},
        {"refused items in two lists, the later by name first",
         [](ListedScenery& s) {
             s.spoil = [](std::string_view list, std::size_t i, JsonObject& item) {
                 // Two bad plants and one bad road compete here. The message must be the one the
                 // whole document gives, not just the first fault the item-wise writer meets.
                 if (list == "vegetation_instances" && (i == 7 || i == 9)) item.set("x_m", "far");
                 if (list == "roads" && i == 2) item.set("points", JsonArray{JsonArray{1}});
             };
         }},
        {"a position without its elevation", [](ListedScenery& s) {
             s.spoil = [](std::string_view list, std::size_t i, JsonObject& item) {
                 // Index 19999 is the last of 20000 items, so stopping the checks one item early
                 // would let this through.
                 if (list == "vegetation_instances" && i == 19999) item.erase("terrain_y_m");
             };
         }},
        {"a member beside the lists and a refused item", [](ListedScenery& s) {
             // The fault in the skeleton and the one in an item can both be reported; the choice
             // between them must not depend on when each part is checked.
             s.skeleton.as_object().set("format", "other");
             s.spoil = [](std::string_view list, std::size_t i, JsonObject& item) {
                 if (list == "vegetation_instances" && i == 3) item.erase("id");
             };
         }},
        {"a member too many", [](ListedScenery& s) { s.skeleton.as_object().set("extra", 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListedScenery scenery;
        // Stated here because the cases name indexes up to 19999; with fewer plants the spoiling
        // would never happen.
        scenery.vegetation = 20000;
        c.spoil(scenery);
        // Each writer has its own directory, so nothing one leaves behind can affect the other.
        // The messages still compare equal because a refusal names the document by its path in the
        // package.
        const test_support::ScratchDirectory whole_directory, listed_directory;
        PackageWriter whole(whole_directory.path(), 1), listed(listed_directory.path(), 1);
        const std::string expected =
            message_of([&] { whole.write("scenery/s.json", scenery.whole(), "scenery"); });
        // Without this, a case that both writers accept would pass unnoticed, as two empty
        // messages are equal.
        ASSERT_NE(expected, "");
        EXPECT_EQ(message_of([&] { listed.write_with_lists("scenery/s.json", scenery.skeleton, "scenery", scenery.lists()); }),
                  expected);
    }
}

// Fixes which failure wins. With good content the file error must come out; once an item is bad as
// well, the schema refusal must come out instead, although the file still cannot be made.
TEST_F(Package, ListsWrittenAnItemAtATimeFailToMakeTheirFileOnlyWhenTheSchemaAccepts) {
    ListedScenery scenery;
    scenery.vegetation = 10;
    fs::create_directories(directory_ / "scenery/s.json");  // the file cannot be made
    // Both writers share one directory on purpose: a file-system message contains the full path,
    // so separate directories would make the texts differ.
    PackageWriter whole(directory_.path(), 1), listed(directory_.path(), 1);
    const std::string cannot_make = message_of([&] { whole.write("scenery/s.json", scenery.whole(), "scenery"); });
    ASSERT_TRUE(cannot_make.starts_with("file: ")) << cannot_make;
    EXPECT_EQ(message_of([&] { listed.write_with_lists("scenery/s.json", scenery.skeleton, "scenery", scenery.lists()); }),
              cannot_make);

    scenery.spoil = [](std::string_view list, std::size_t i, JsonObject& item) {
        // Item 8 of 10 gets a list where a number belongs. The directory in the file's place
        // remains, so both faults are now present.
        if (list == "vegetation_instances" && i == 8) item.set("terrain_y_m", JsonArray{});
    };
    const std::string refused = message_of([&] { whole.write("scenery/s.json", scenery.whole(), "scenery"); });
    // The message leads with the way to the fault: document, list, index and member. Pinning it
    // makes sure the refusal is the one intended.
    ASSERT_TRUE(refused.starts_with("scenery/s.json.vegetation_instances.8.terrain_y_m: ")) << refused;
    EXPECT_EQ(message_of([&] { listed.write_with_lists("scenery/s.json", scenery.skeleton, "scenery", scenery.lists()); }),
              refused);
}

}  // namespace
}  // namespace veldrane::compiler
