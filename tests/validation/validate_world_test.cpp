/*
 * Runs validate_world over compiled world packages, untouched and altered, and checks the summary
 * or the error each one gives. The base packages are compiled once for the suite and left as they
 * are; a test that alters files takes a copy, changes it and reads the validation's outcome as a
 * string, empty when the package passes. Tables pair an edit with the message it must give, and as
 * validation stops at its first error, that message also pins the order of the checks. Edits made
 * through PackageEditor carry the new digest into world.json, since otherwise the digest check
 * would answer before the check under test.
 */
#include "validation/validate_world.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/schema_catalog.hpp"
#include "support/scratch_directory.hpp"
#include "validation/package_fixture.hpp"

namespace veldrane::validation {
namespace {

namespace fs = std::filesystem;
using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;
using test_support::PackageEditor;

// The values index bases_, so their order has to be the order in which SetUpTestSuite compiles the
// packages: preserve_1x2_v2 is 2 and picks the third one pushed. A new base goes at the end of
// both.
enum class Base { normalize_2x2_v2, single_v1, preserve_1x2_v2 };

// One compilation of each base package per suite; every case edits a copy.
class ValidateWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
        // Made here and held by pointer, so that the directory comes into being with the suite and
        // TearDownTestSuite can let it go, rather than living from static initialisation to the
        // end of the program.
        scratch_ = std::make_unique<test_support::ScratchDirectory>();
        const fs::path root = scratch_->path();
        // The order of these three calls is the order of the Base values. Tests also index bases_
        // directly, with 0 for the normalized 2 by 2 layout, 1 for the single source and 2 for the
        // preserved pair.
        bases_.push_back(test_support::compile_package(root / "normalize", 2,
                                                       {{"Map_1", 0, 0}, {"b-2", 0, 1}, {"c", 1, 0}, {"d", 1, 1}},
                                                       R"(, "sea_level_policy": {"mode": "normalize", "target_sea_level_m": 5})"));
        bases_.push_back(test_support::compile_package(root / "single", 1, {{"only", 0, 0}}));
        // No sea_level_policy is given here, although the version is 2; the summary test expects
        // such a package to report the mode preserve.
        bases_.push_back(test_support::compile_package(root / "preserve", 2, {{"west", 0, 0}, {"east", 0, 1}}));
    }
    static void TearDownTestSuite() { scratch_.reset(); }

    // A fresh copy of the base package.
    PackageEditor copy(Base base) {
        // The counter names the copies 0, 1, 2 and so on, so several copies within one test never
        // share a directory. Googletest builds a new fixture object for each test, which starts
        // the count again in a new work_ directory.
        const fs::path target = work_.path() / std::to_string(copies_++);
        fs::copy(bases_[static_cast<int>(base)], target, fs::copy_options::recursive);
        return PackageEditor(target);
    }

    // Turns a validation into text: the message of a CompilerError, or an empty string when
    // nothing was thrown. Any other exception passes through, so tests that expect a
    // filesystem_error call validate_world themselves under EXPECT_THROW.
    static std::string outcome(const fs::path& input) {
        try {
            validate_world(input);
        } catch (const contracts::CompilerError& error) {
            return error.what();
        }
        return "";
    }

    // Static, because googletest runs the suite's set-up and tear-down without a fixture object.
    // The paths in bases_ lie inside this directory and are usable only while it is held.
    static inline std::unique_ptr<test_support::ScratchDirectory> scratch_;
    static inline std::vector<fs::path> bases_;
    test_support::ScratchDirectory work_;
    int copies_ = 0;
};

// The next double above the value, the smallest change a number can have. It shows that a check
// compares exactly: 20.0 becomes about 20.0000000000000036, which any practical tolerance would
// let through.
double next_up(const Json& value) { return std::nextafter(value.as_number(), INFINITY); }

using Edit = std::function<void(const PackageEditor&)>;

// Edits of one document.
Edit world(std::function<void(Json&)> change) {
    // The change is captured by value, as the returned Edit runs long after this call has ended.
    // No digest has to follow, since world.json is the file that holds the digests.
    return [change](const PackageEditor& p) { p.edit("world.json", change); };
}
Edit document(std::string relative, std::function<void(Json&)> change) {
    // The editor decodes the file, applies the change, writes it back and puts the new digest into
    // world.json, so validation gets past the digest and judges the changed content.
    return [relative, change](const PackageEditor& p) { p.edit(relative, change); };
}
Edit item(std::string collection, std::function<void(Json&)> change) {
    // Changes the first item of one list in the scenery of b-2, the source at layout row 0, column
    // 1. Its ground begins at x = 12: 8 m of the first source and a gap of two 2 m cells.
    return document("scenery/b-2.json", [collection, change](Json& d) { change(d.at(collection).as_array()[0]); });
}
Edit imported(std::function<void(Json&)> change) { return item("imported_vegetation", change); }

// The index is the position in the patches list, which runs through the lattice row by row. In the
// 2 by 2 base the lattice is 3 by 3, so index 3 * row + column: 1 is strip-0-1, 4 is the corner at
// (1, 1) and 8 is the last cell.
Json& patch(Json& w, std::size_t index) { return w.at("patches").as_array()[index]; }
Json& source(Json& w, std::size_t index) { return w.at("sources").as_array()[index]; }
// The value is a parameter by value, so one that comes from the same document, such as patch 0's
// terrain reference stored into patch 1, is complete in itself before the object is touched.
void set(Json& object, std::string_view key, Json value) { object.as_object().set(key, std::move(value)); }
// Gives all sources the same change of metadata. They stay uniform among themselves, so validation
// gets past the uniformity check and reaches the comparison with the world or the samples.
void for_each_source(Json& w, const std::function<void(Json&)>& change) {
    for (Json& s : w.at("sources").as_array()) change(s.at("terrain_metadata"));
}

// One row of a table: the edit is applied to a fresh copy of the base, and the outcome is held
// against expected. The rows are brace-initialised, so the order of the members matters to every
// table.
struct Case {
    const char* what;
    Base base;
    Edit edit;
    // The exact message; one ending in ": " is the start of a message whose rest is the
    // wording of the parser or schema validator. Empty: the package passes.
    std::string expected;
};

// An expected text ending in a colon and a blank is compared as a prefix: "world.rows: " accepts
// whatever wording the schema validator adds. An empty expected text does not end so and takes the
// exact comparison, which means that the package must pass.
void expect_outcome(const std::string& actual, const Case& c) {
    if (c.expected.ends_with(": "))
        EXPECT_TRUE(actual.starts_with(c.expected)) << c.what << ": " << actual;
    else
        EXPECT_EQ(actual, c.expected) << c.what;
}

TEST_F(ValidateWorld, CompiledPackagesPassAndGiveTheirSummary) {
    const Json normalize = validate_world(bases_[0]);
    EXPECT_EQ(normalize.at("name"), Json("Test world"));
    EXPECT_EQ(normalize.at("source_count"), Json(4));
    // Two by two sources make a lattice of 3 by 3 cells, as each gap adds a row or column between
    // them: 4 source patches and 5 transition ones. Neighbouring cells share 3 * 2 boundaries from
    // west to east and 3 * 2 from north to south, 12 in all.
    EXPECT_EQ(normalize.at("patch_count"), Json(9));
    EXPECT_EQ(normalize.at("boundary_count"), Json(12));
    EXPECT_EQ(normalize.at("sea_level_policy"), Json(JsonObject{{"mode", "normalize"}, {"target_sea_level_m", 5}}));
    EXPECT_EQ(normalize.at("source_elevations").as_array().size(), 4u);
    EXPECT_EQ(normalize.at("warnings"), PackageEditor(bases_[0]).read("compilation-report.json").at("warnings"));

    // Here the input is the descriptor's path instead of the directory. This package has version
    // 1, and the two elevation members must be absent from its summary, not merely null.
    const Json single = validate_world(bases_[1] / "world.json");
    EXPECT_EQ(single.at("patch_count"), Json(1));
    EXPECT_EQ(single.at("boundary_count"), Json(0));
    EXPECT_FALSE(single.as_object().contains("sea_level_policy"));
    EXPECT_FALSE(single.as_object().contains("source_elevations"));

    EXPECT_EQ(validate_world(bases_[2]).at("sea_level_policy"), Json(JsonObject{{"mode", "preserve"}}));
}

TEST_F(ValidateWorld, InputIsADirectoryOrADescriptorOfAnyName) {
    const PackageEditor p = copy(Base::single_v1);
    // A second descriptor with the same content. No reference names it, and the package must still
    // pass with the extra file lying beside world.json.
    fs::copy_file(p.root() / "world.json", p.root() / "descriptor.json");
    EXPECT_EQ(outcome(p.root()), "");
    EXPECT_EQ(outcome(p.root() / "world.json"), "");
    EXPECT_EQ(outcome(p.root() / "descriptor.json"), "");
    // Relative input, against the current directory.
    const fs::path previous = fs::current_path();
    // The current directory belongs to the whole process, so it is put back below. The checks in
    // between use EXPECT, which carries on after a failure; ASSERT would return from the test and
    // leave later tests in this directory.
    fs::current_path(p.root());
    EXPECT_EQ(outcome("."), "");
    EXPECT_EQ(outcome("descriptor.json"), "");
    fs::current_path(previous);
    // The descriptor's own name is taken, whatever it is.
    Json descriptor = p.read("descriptor.json");
    set(patch(descriptor, 0).at("terrain"), "path", "descriptor.json");
    // Written directly and not through the editor, which would look for a reference to the file
    // and update world.json. Here descriptor.json is itself the input, and no digest of it is held
    // by another file.
    contracts::write_file(p.root() / "descriptor.json", contracts::json_bytes(descriptor));
    EXPECT_EQ(outcome(p.root() / "descriptor.json"), "Repeated package file reference: descriptor.json");
    // A missing input is reported by the filesystem, not as a CompilerError, so outcome would let
    // the exception out and cannot be used.
    EXPECT_THROW(validate_world(p.root() / "missing.json"), fs::filesystem_error);
}

// Text written another way than the compiler's: a line feed and eight blanks after every comma
// (of a document whose strings hold none).
std::string spread_out(const std::string& text) {
    std::string spread;
    for (char c : text) spread += c == ',' ? std::string(",\n        ") : std::string(1, c);
    return spread;
}

// Blanks after a document are white space the strict reader takes, but no heightfield of 25
// samples, nor a boundary document of nine such patches, can fill a mebibyte: the size refuses
// them before a byte is read. Written out at length, both stay well inside.
TEST_F(ValidateWorld, DocumentsAreHeldToTheLargestTheyCanBe) {
    // The captures are copies, as the Edit outlives the parameters. The padded text goes through
    // write_bytes, so its digest is right and a refusal can come from nothing but the size.
    const auto padded = [](std::string relative, std::string padding) -> Edit {
        return [=](const PackageEditor& p) {
            p.write_bytes(relative, contracts::read_file(p.root() / relative) + padding);
        };
    };
    const auto spread = [](std::string relative) -> Edit {
        return [=](const PackageEditor& p) {
            p.write_bytes(relative, spread_out(contracts::read_file(p.root() / relative)));
        };
    };
    // 1 << 20 is 1,048,576 blanks. The same padding is expected to pass on a scenery document,
    // whose length does not follow from the sample counts as that of a heightfield or of the
    // boundaries does.
    const std::string mebibyte(1 << 20, ' ');
    const auto N = Base::normalize_2x2_v2;
    const std::vector<Case> cases = {
        {"heightfield and a mebibyte of blanks", N, padded("terrain/map-0-0.json", mebibyte),
         "Package file exceeds its size limit: terrain/map-0-0.json"},
        {"corner heightfield and a mebibyte of blanks", N, padded("terrain/corner-1-1.json", mebibyte),
         "Package file exceeds its size limit: terrain/corner-1-1.json"},
        {"boundaries and a mebibyte of blanks", N, padded("boundaries.json", mebibyte),
         "Package file exceeds its size limit: boundaries.json"},
        {"scenery and a mebibyte of blanks", N, padded("scenery/c.json", mebibyte), ""},
        {"heightfield and a kibibyte of blanks", N, padded("terrain/map-0-0.json", std::string(1024, ' ')), ""},
        {"heightfield spread out", N, spread("terrain/strip-0-1.json"), ""},
        {"boundaries spread out", N, spread("boundaries.json"), ""},
    };
    // Each case starts from its own copy, so no edit is left over to be reported in place of a
    // later one.
    for (const Case& c : cases) {
        const PackageEditor p = copy(c.base);
        c.edit(p);
        expect_outcome(outcome(p.root()), c);
    }
}

TEST_F(ValidateWorld, LeavesEveryFileAsItWas) {
    const PackageEditor p = copy(Base::normalize_2x2_v2);
    // The state of a file includes its modification time, so even writing the same bytes back
    // would show as a difference.
    const auto before = test_support::file_states(p.root());
    validate_world(p.root());
    EXPECT_EQ(test_support::file_states(p.root()), before);
    // One world.json, nine heightfields, four scenery documents, and the boundaries and
    // compilation report. The count makes sure the comparison above was not between two empty or
    // partial lists.
    EXPECT_EQ(before.size(), 1u + 9u + 4u + 2u);
}

// Each case alters one thing, or several that have to agree, so that validation passes all earlier
// checks and stops at the one named. Where a change would trip an earlier check, the edit adjusts
// the related values too. Moving a check in the validator can therefore change the message of a
// case that does not concern it.
TEST_F(ValidateWorld, RefusesTamperedPackages) {
    const auto N = Base::normalize_2x2_v2;
    const auto S = Base::single_v1;
    // The preserve package serves the cases where a source's offset or water on a strip has to be
    // refused because the policy moves no elevations.
    const auto P = Base::preserve_1x2_v2;
    // Neighbouring cases bracket the tolerances. The second source ends at 12 + 8 = 20 m: a road
    // point 5e-10 beyond it passes, one 2e-09 beyond is refused. A scenery elevation may be 5e-08
    // off but not 2e-07. A transition width of 4.000000001 is 2.0000000005 cells and passes, 5.0
    // is 2.5 cells and does not. The row count 4611686018427387904 is 2 to the power 62, so times
    // two columns it leaves the signed 64-bit range; it must still end as an ordinary disagreement
    // of counts.
    const std::vector<Case> cases = {
        // Reading through references.
        {"reference to the descriptor", N, world([](Json& w) { set(patch(w, 3).at("terrain"), "path", "world.json"); }),
         "Repeated package file reference: world.json"},
        {"one file for two patches", N, world([](Json& w) { set(patch(w, 1), "terrain", patch(w, 0).at("terrain")); }),
         "Repeated package file reference: terrain/map-0-0.json"},
        {"unsafe path", N,
         world([](Json& w) { set(patch(w, 0).at("terrain"), "path", "terrain/../terrain/map-0-0.json"); }),
         "Unsafe relative path: 'terrain/../terrain/map-0-0.json'"},
        {"digest in capitals", N,
         world([](Json& w) {
             Json& reference = patch(w, 0).at("terrain");
             std::string digest = reference.at("sha256").as_string();
             // The character goes through unsigned char because toupper is undefined for negative
             // values other than EOF.
             for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             set(reference, "sha256", digest);
         }),
         // The world schema holds digests to lowercase before the file is ever read.
         "world.patches.0.terrain.sha256: "},
        {"file changed after hashing", N,
         [](const PackageEditor& p) {
             // Written past the editor on purpose: world.json keeps the old digest. The blank
             // leaves the JSON meaning the same, so the digest alone can tell the files apart.
             contracts::write_file(p.root() / "boundaries.json",
                                   contracts::read_file(p.root() / "boundaries.json") + " ");
         },
         "SHA-256 mismatch: boundaries.json"},
        {"not JSON", N, [](const PackageEditor& p) { p.write_bytes("terrain/strip-0-1.json", "{\"a\": "); },
         "terrain/strip-0-1.json: "},
        {"duplicate key", N,
         [](const PackageEditor& p) { p.write_bytes("compilation-report.json", R"({"a": 1, "a": 1})"); },
         "compilation-report.json: Duplicate JSON key: a"},
        {"heightfield schema", N,
         document("terrain/map-0-0.json", [](Json& d) { d.at("heights_m").as_array()[0].as_array()[0] = "x"; }),
         "terrain/map-0-0.json.heights_m.0.0: "},
        // Descriptor, layout counts and patches.
        {"negative lattice cell", N, world([](Json& w) { set(patch(w, 0), "lattice_row", -1); }),
         "world.patches.0.lattice_row: "},
        {"zero rows", N, world([](Json& w) { set(w, "rows", 0); }), "world.rows: "},
        {"negative layout cell", N, world([](Json& w) { set(source(w, 0), "row", -1); }), "world.sources.0.row: "},
        {"heightfield of no samples", N, document("terrain/map-0-0.json", [](Json& d) { set(d, "point_count_x", 0); }),
         "terrain/map-0-0.json.point_count_x: "},
        {"zero spacing", N, world([](Json& w) { set(w, "spacing_m", 0.0); }), "world.spacing_m: "},
        {"source missing", N, world([](Json& w) { w.at("sources").as_array().pop_back(); }),
         "Source count disagrees with world layout"},
        {"rows past any count", N, world([](Json& w) { set(w, "rows", 4611686018427387904); }),
         "Source count disagrees with world layout"},
        {"patch missing", N, world([](Json& w) { w.at("patches").as_array().pop_back(); }),
         "Patch count disagrees with world layout"},
        {"patch id twice", N, world([](Json& w) { set(patch(w, 1), "id", "map-0-0"); }),
         "Duplicate patch identity or lattice cell"},
        {"lattice cell twice", N, world([](Json& w) { set(patch(w, 1), "lattice_column", 0); }),
         "Duplicate patch identity or lattice cell"},
        {"patch below the lattice", N, world([](Json& w) { set(patch(w, 8), "lattice_row", 3); }),
         "Patch outside lattice"},
        {"transition at a corner cell", N, world([](Json& w) { set(patch(w, 4), "kind", "transition"); }),
         "Wrong kind for lattice cell (1, 1)"},
        {"strip with a source", N, world([](Json& w) { set(patch(w, 1), "source_id", "b-2"); }),
         "Patch source_id/kind mismatch"},
        {"heightfield of another patch", N, document("terrain/strip-0-1.json", [](Json& d) { set(d, "patch_id", "x"); }),
         "Terrain identity/spacing mismatch: strip-0-1"},
        {"heightfield spacing off in the last bit", N,
         document("terrain/strip-0-1.json", [](Json& d) { set(d, "spacing_m", next_up(d.at("spacing_m"))); }),
         "Terrain identity/spacing mismatch: strip-0-1"},
        {"row one sample short", N,
         document("terrain/strip-0-1.json", [](Json& d) { d.at("heights_m").as_array()[1].as_array().pop_back(); }),
         "Terrain row lengths disagree with dimensions: strip-0-1"},
        {"patch bounds off", N,
         world([](Json& w) { set(patch(w, 1).at("bounds_m"), "max_x", next_up(patch(w, 1).at("bounds_m").at("max_x")) + 1e-06); }),
         "Terrain bounds disagree with sample spacing: strip-0-1"},
        // Sources.
        {"namespace 1map", N, world([](Json& w) { set(source(w, 0), "id", "1map"); }), "Invalid source namespace"},
        {"namespace _map", N, world([](Json& w) { set(source(w, 0), "id", "_map"); }), "Invalid source namespace"},
        {"namespace map:1", N, world([](Json& w) { set(source(w, 0), "id", "map:1"); }), "Invalid source namespace"},
        {"empty namespace", N, world([](Json& w) { set(source(w, 0), "id", ""); }), "Invalid source namespace"},
        {"source id twice", N, world([](Json& w) { set(source(w, 1), "id", "Map_1"); }),
         "Duplicate source identity or layout cell"},
        {"layout cell twice", N, world([](Json& w) { set(source(w, 1), "column", 0); }),
         "Duplicate source identity or layout cell"},
        {"source below the layout", N, world([](Json& w) { set(source(w, 3), "row", 2); }), "Source outside layout"},
        {"source on a strip", N, world([](Json& w) { set(source(w, 0), "patch_id", "strip-0-1"); }),
         "Source patch mismatch"},
        {"source on another source's patch", N, world([](Json& w) { set(source(w, 0), "patch_id", "map-0-1"); }),
         "Source patch mismatch"},
        {"metadata refused", N,
         world([](Json& w) { set(source(w, 0).at("terrain_metadata").at("terrain_cells"), "total", 15); }),
         "Grid total does not match dimensions"},
        {"sources of two widths", N,
         world([](Json& w) { set(source(w, 1).at("terrain_metadata"), "world_width_m", 8.0000000004); }),
         "Sources are not uniform"},
        {"metadata spacing off in the last bit", N,
         world([](Json& w) {
             // All sources move together from 2.0 to the next double, so they are still uniform,
             // and the exact comparison with the world's spacing is the check that has to notice.
             for_each_source(w, [](Json& m) { set(m, "terrain_spacing_m", next_up(m.at("terrain_spacing_m"))); });
         }),
         "Source/world spacing mismatch"},
        {"metadata of another shape", N,
         world([](Json& w) {
             // The new shape is consistent in itself: 5 * 4 = 20 cells, 6 * 5 = 30 points, and 5
             // cells of 2 m give a width of 10. With every source alike, what remains wrong is
             // that the heightfields hold 5 by 5 samples.
             for_each_source(w, [](Json& m) {
                 set(m, "terrain_cells", JsonObject{{"x", 5}, {"z", 4}, {"total", 20}});
                 set(m, "elevation_points", JsonObject{{"x", 6}, {"z", 5}, {"total", 30}});
                 set(m, "world_width_m", 10.0);
             });
         }),
         "Source metadata/sample dimensions disagree"},
        {"compiled sea level off in the last bit", N,
         world([](Json& w) {
             // The policy's target is matched exactly: one step above the level that the
             // translation gives is already a difference.
             Json& compiled = source(w, 2).at("compiled_elevation");
             set(compiled, "sea_level_m", next_up(compiled.at("sea_level_m")));
         }),
         "Source vertical offset/compiled elevation differs from policy"},
        {"offset under preserve", P, world([](Json& w) { set(source(w, 1), "vertical_offset_m", 1.0); }),
         "Source vertical offset/compiled elevation differs from policy"},
        {"policy that cannot be applied", N,
         world([](Json& w) { set(w.at("sea_level_policy"), "target_sea_level_m", 1e20); }),
         "Invalid compiled elevation range after vertical translation"},
        {"height 2e-09 above the translated encoding", N,
         document("terrain/map-0-0.json", [](Json& d) { d.at("heights_m").as_array()[0].as_array()[0] = 105.000000002; }),
         "Source sample elevations exceed source encoding range"},
        // Compiled scenery of the second source, which lies east of the first.
        {"scenery of another source", N, document("scenery/b-2.json", [](Json& d) { set(d, "source_id", "c"); }),
         "Scenery source/patch mismatch"},
        {"scenery of another patch", N, document("scenery/b-2.json", [](Json& d) { set(d, "patch_id", "map-0-0"); }),
         "Scenery source/patch mismatch"},
        {"no source entity", N, item("place_regions", [](Json& i) { i.as_object().erase("source_entity_id"); }),
         "Scenery entity ID does not match source namespace"},
        {"entity of another namespace", N, item("roads", [](Json& i) { set(i, "id", "Map_1:entity:road-1"); }),
         "Scenery entity ID does not match source namespace"},
        {"entity twice", N,
         item("land_use_regions",
              [](Json& i) {
                  set(i, "id", "b-2:entity:place-1");
                  set(i, "source_entity_id", "place-1");
              }),
         "Duplicate world scenery ID"},
        {"prefab beyond the source", N, item("prefab_instances", [](Json& i) { set(i, "x_m", i.at("x_m").as_number() + 9.0); }),
         "Scenery coordinate outside source patch"},
        {"road point within the tolerance beyond the source", N,
         item("roads", [](Json& i) { i.at("points").as_array()[1].as_array()[0] = 12.0 + 8.0 + 5e-10; }), ""},
        {"road point beyond the tolerance", N,
         item("roads", [](Json& i) { i.at("points").as_array()[1].as_array()[0] = 12.0 + 8.0 + 2e-09; }),
         "Scenery coordinate outside source patch"},
        {"road point beyond the source", N,
         item("roads", [](Json& i) { i.at("points").as_array()[0].as_array()[1] = -0.001; }),
         "Scenery coordinate outside source patch"},
        {"elevation 2e-07 off", N,
         item("prefab_instances", [](Json& i) { set(i, "terrain_y_m", i.at("terrain_y_m").as_number() + 2e-07); }),
         "Scenery elevation differs from terrain"},
        {"elevation 5e-08 off", N,
         item("prefab_instances", [](Json& i) { set(i, "terrain_y_m", i.at("terrain_y_m").as_number() + 5e-08); }), ""},
        {"asset not in the table", N, item("prefab_instances", [](Json& i) { set(i, "asset_id", "b-2:asset:nothing"); }),
         "Missing or wrong asset reference"},
        {"road of another source", N,
         item("prefab_instances", [](Json& i) { set(i, "frontage_road_id", "Map_1:entity:road-1"); }),
         "Scenery reference crosses namespace"},
        {"frontage on a hedgerow", N,
         item("prefab_instances", [](Json& i) { set(i, "frontage_road_id", "b-2:entity:hedge-1"); }),
         "Dangling frontage_road_id: hedge-1"},
        {"no frontage", N, item("prefab_instances", [](Json& i) { set(i, "frontage_road_id", nullptr); }), ""},
        {"imported items swapped", N,
         document("scenery/b-2.json",
                  [](Json& d) { std::swap(d.at("imported_vegetation").as_array()[0], d.at("imported_vegetation").as_array()[1]); }),
         "Invalid or duplicate imported vegetation ID"},
        {"imported elevation off", N,
         imported([](Json& i) { set(i, "terrain_y_m", i.at("terrain_y_m").as_number() - 2e-07); }),
         "Imported vegetation elevation differs from terrain"},
        {"species of another namespace", N, imported([](Json& i) { set(i, "model_reference_id", "c:species:quercus_robur"); }),
         "Wrong vegetation model namespace"},
        {"world region that is a road", N, imported([](Json& i) { set(i, "source_region_id", "b-2:entity:road-1"); }),
         "Dangling imported world region reference"},
        {"external region without its prefix", N,
         imported([](Json& i) {
             set(i, "source_region_scope", "external");
             set(i, "source_region_id", "b-2:entity:landuse-1");
         }),
         "Wrong external region namespace"},
        {"external region", N,
         imported([](Json& i) {
             set(i, "source_region_scope", "external");
             set(i, "source_region_id", "b-2:external-region:R7");
         }),
         ""},
        {"asset of another namespace", N,
         document("scenery/b-2.json", [](Json& d) { set(d.at("assets").at("b-2:asset:oak"), "namespace", "c"); }),
         "Wrong asset namespace"},
        {"unresolved asset with a category", N,
         document("scenery/b-2.json", [](Json& d) { set(d.at("assets").at("b-2:asset:oak"), "resolution", "unresolved"); }),
         "Unresolved assets must have null resource/category"},
        {"unresolved asset in use", N,
         document("scenery/b-2.json",
                  [](Json& d) {
                      // All three members change together, as an unresolved asset that keeps its
                      // category is refused in the case before. With both null the asset is
                      // allowed, even though scenery items still name it.
                      Json& asset = d.at("assets").at("b-2:asset:oak");
                      set(asset, "resolution", "unresolved");
                      set(asset, "category", nullptr);
                      set(asset, "resource", nullptr);
                  }),
         ""},
        // Lattice and world bounds.
        {"transition width past any grid index", N, world([](Json& w) { set(w, "transition_width_m", 1e300); }),
         "Invalid transition width"},
        {"transition width of 2.5 cells", N, world([](Json& w) { set(w, "transition_width_m", 5.0); }),
         "Invalid transition width"},
        {"transition width 2.0000000005 cells", N, world([](Json& w) { set(w, "transition_width_m", 4.000000001); }), ""},
        {"patch origin off in the last bit", N,
         world([](Json& w) {
             // The strip begins where the first source ends, at x = 8. One step above, about
             // 1.8e-15 m, must be refused, so origins are compared without a tolerance.
             Json& x = patch(w, 1).at("origin_m").as_array()[0];
             x = next_up(x);
         }),
         "Patch origin disagrees with grid: strip-0-1"},
        {"strip one cell narrow", N,
         [](const PackageEditor& p) {
             // The strip has three samples a row, for two gap cells. Each row loses one and the
             // count follows, so the row lengths still agree with the dimensions and the
             // heightfield is valid by itself.
             p.edit("terrain/strip-0-1.json", [](Json& d) {
                 for (Json& row : d.at("heights_m").as_array()) row.as_array().pop_back();
                 set(d, "point_count_x", 2);
             });
             // Two samples span one cell, so the eastern bound moves in by 2.0 m as well.
             // Otherwise the check of bounds against sample spacing would answer before the
             // comparison with the grid.
             p.edit("world.json", [](Json& w) {
                 set(patch(w, 1).at("bounds_m"), "max_x", patch(w, 1).at("bounds_m").at("max_x").as_number() - 2.0);
             });
         },
         "Patch dimensions disagree with grid"},
        {"neighbour left out", N, world([](Json& w) { patch(w, 0).at("neighbours").as_object().erase("east"); }),
         "Missing or incorrect patch neighbours"},
        {"boundary on the world's edge", N, world([](Json& w) { set(patch(w, 0).at("boundaries"), "north", "x"); }),
         "Missing or extra boundary references"},
        {"world bounds off in the last bit", N,
         world([](Json& w) { set(w.at("bounds_m"), "max_x", next_up(w.at("bounds_m").at("max_x"))); }),
         "World bounds disagree with layout"},
        {"world bounds as floats", N, world([](Json& w) { set(w.at("bounds_m"), "min_x", 0.0); }), ""},
        // Boundaries, water and report.
        {"boundary height off in the last bit", N,
         document("boundaries.json",
                  [](Json& d) {
                      // A boundary repeats heights that the patches on its two sides hold, and it
                      // has to repeat them bit for bit. The next double is enough to be refused.
                      Json& h = d.at("edges").as_array()[0].at("heights_m").as_array()[1];
                      h = next_up(h);
                  }),
         "Boundary elevations differ from terrain samples"},
        {"boundary record left out", N, document("boundaries.json", [](Json& d) { d.at("edges").as_array().pop_back(); }),
         "Missing shared boundary records"},
        {"water region twice", N,
         world([](Json& w) { w.at("water_regions").as_array()[1] = w.at("water_regions").as_array()[0]; }),
         "Duplicate, unknown or unexpected water patch"},
        {"water on a strip under preserve", P,
         world([](Json& w) {
             set(w.at("water_regions").as_array()[0], "patch_id", "strip-0-1");
         }),
         "Duplicate, unknown or unexpected water patch"},
        {"water level off in the last bit", N,
         world([](Json& w) {
             // Nudges the level by one step while the region's patch and bounds stay right, so the
             // message must come from an exact comparison of the level.
             Json& region = w.at("water_regions").as_array()[4];
             set(region, "level_m", next_up(region.at("level_m")));
         }),
         "Water region differs from patch bounds/level/source"},
        {"water region left out", N, world([](Json& w) { w.at("water_regions").as_array().pop_back(); }),
         "Missing patch water region"},
        {"report of another compiler", N,
         document("compilation-report.json", [](Json& d) { set(d, "compiler_version", "1.0.9"); }),
         "Report summary differs from world"},
        {"report one boundary short", N,
         document("compilation-report.json", [](Json& d) { set(d, "boundary_count", 11); }),
         "Report summary differs from world"},
        {"old version in both", N,
         [](const PackageEditor& p) {
             // The version is changed in the report and in the world alike. It passes, whereas the
             // case that changes the report alone is refused: the two documents have to agree with
             // each other, and an older version is no fault.
             p.edit("compilation-report.json", [](Json& d) { set(d, "compiler_version", "1.0.0"); });
             p.edit("world.json", [](Json& w) { set(w, "compiler_version", "1.0.0"); });
         },
         ""},
        {"report offset off", N,
         document("compilation-report.json",
                  [](Json& d) { set(d.at("source_elevations").as_array()[0], "vertical_offset_m", 0.0); }),
         "Report elevation policy/offsets differ from world"},
        {"statistics of an unknown patch", N,
         document("compilation-report.json", [](Json& d) { set(d.at("patch_statistics").as_array()[0], "patch_id", "x"); }),
         "Invalid report patch statistics"},
        {"slope off in the last bit", N,
         document("compilation-report.json",
                  [](Json& d) {
                      // The slope is worked out again from the terrain and compared exactly, so a
                      // different order of floating-point operations in that calculation could
                      // make good packages fail here.
                      Json& r = d.at("patch_statistics").as_array()[4];
                      set(r, "maximum_triangle_slope_degrees", next_up(r.at("maximum_triangle_slope_degrees")));
                  }),
         "Report statistics differ from terrain"},
        {"overshoot off in the last bit", N,
         document("compilation-report.json",
                  [](Json& d) {
                      Json& r = d.at("patch_statistics").as_array()[1];
                      set(r, "overshoot_m", next_up(r.at("overshoot_m")));
                  }),
         "Report statistics differ from terrain"},
        {"statistics in another order", N,
         document("compilation-report.json",
                  [](Json& d) {
                      // Reversing the records and expecting a pass shows that they are matched to
                      // patches by patch_id and not by position.
                      JsonArray& records = d.at("patch_statistics").as_array();
                      std::reverse(records.begin(), records.end());
                  }),
         ""},
        {"statistics left out", N,
         document("compilation-report.json", [](Json& d) { d.at("patch_statistics").as_array().pop_back(); }),
         "Missing report statistics"},
        {"single patch transition width of one cell", S, world([](Json& w) { set(w, "transition_width_m", 2.0); }),
         "Invalid transition width"},
    };
    for (const Case& c : cases) {
        const PackageEditor p = copy(c.base);
        c.edit(p);
        expect_outcome(outcome(p.root()), c);
    }
}

// The boundary document in the compiler's form is read without a tree of its numbers; in
// any other form, by the general reader. Either way a document has one outcome: each text
// below is validated as it is and with its format string escaped, which only the general
// reader takes.
// The scenery is checked an item at a time, never as whole trees; with faults in several
// places the message is still the first that checks of the whole documents give: the strict
// reader's, then the world schema's in document order, then the reversal's, the source
// schema's and the source contract's in collection order.
TEST_F(ValidateWorld, SceneryFaultsGiveTheFirstMessageOfTheWholeDocuments) {
    const auto N = Base::normalize_2x2_v2;
    // A copy of the collection's first item under a new id, appended.
    const auto appended = [](Json& d, std::string_view collection, std::string entity) -> Json& {
        // The new item is a copy of one that passes, with its own id and source_entity_id, both
        // made from the same entity name. It raises no duplicate or namespace fault of its own, so
        // the message comes from what the caller does to the returned item.
        contracts::JsonArray& items = d.at(collection).as_array();
        items.push_back(items[0]);
        set(items.back(), "id", "b-2:entity:" + entity);
        set(items.back(), "source_entity_id", entity);
        return items.back();
    };
    // Works on the text of the file, for faults that a decoded document cannot hold, such as a
    // repeated key, a missing end or another encoding.
    const auto raw = [](std::function<std::string(std::string)> change) -> Edit {
        return [change](const PackageEditor& p) {
            p.write_bytes("scenery/b-2.json", change(contracts::read_file(p.root() / "scenery/b-2.json")));
        };
    };
    // Puts a zero byte after each character, which is little-endian UTF-16 without a byte-order
    // mark; "{" becomes 7B 00. This is right for ASCII text alone, where one char is one code
    // unit.
    const auto utf16 = [](std::string text) {
        std::string wide;
        // The braces make a string of two characters. With parentheses the same arguments would
        // mean a count and a fill character.
        for (char c : text) wide += std::string{c, '\0'};
        return wide;
    };
    // 2e-07 lies beyond the tolerance for scenery elevations, while 5e-08 in the table of tampered
    // packages lies within it. The value remains a number, so the world schema has no objection.
    const auto elevation_off = [](Json& d) {
        Json& item = d.at("vegetation_instances").as_array()[0];
        set(item, "terrain_y_m", item.at("terrain_y_m").as_number() + 2e-07);
    };
    // A case that names an oracle is checked twice: against expected, and against the full message
    // the oracle gives for the whole document. The default is none, so a row may leave the member
    // out.
    struct SceneryCase {
        const char* what;
        Edit edit;
        std::string expected;
        // What else gives the same message: the world schema or the reader on the whole document.
        enum { none, world_schema, reader } oracle = none;
    };
    // Pairs of faults show which one wins. In the document, category_defaults stands before
    // prefab_instances and source_id after it, so a bad category_defaults is reported ahead of a
    // bad prefab, but a bad source_id is not. In the same way the fault in hedgerows comes before
    // the one in imported_vegetation, although the edit sets them the other way round.
    const std::vector<SceneryCase> cases = {
        {"world schema fault in a later item",
         document("scenery/b-2.json", [&](Json& d) { set(appended(d, "prefab_instances", "p2"), "x_m", "east"); }),
         "scenery/b-2.json.prefab_instances.1.x_m: ", SceneryCase::world_schema},
        {"world schema fault after an earlier item's namespace fault",
         document("scenery/b-2.json",
                  [](Json& d) {
                      set(d.at("roads").as_array()[0], "id", "Map_1:entity:road-1");
                      set(d.at("vegetation_instances").as_array()[0], "terrain_y_m", "high");
                  }),
         "scenery/b-2.json.vegetation_instances.0.terrain_y_m: ", SceneryCase::world_schema},
        {"member fault before the lists in the document",
         document("scenery/b-2.json",
                  [&](Json& d) {
                      set(d, "category_defaults", 3);
                      set(appended(d, "prefab_instances", "p2"), "x_m", "east");
                  }),
         "scenery/b-2.json.category_defaults: ", SceneryCase::world_schema},
        {"member fault after the lists in the document",
         document("scenery/b-2.json",
                  [&](Json& d) {
                      set(d, "source_id", 5);
                      set(appended(d, "prefab_instances", "p2"), "x_m", "east");
                  }),
         "scenery/b-2.json.prefab_instances.1.x_m: ", SceneryCase::world_schema},
        {"item faults in two lists",
         document("scenery/b-2.json",
                  [](Json& d) {
                      set(d.at("imported_vegetation").as_array()[1], "scale", "big");
                      set(d.at("hedgerows").as_array()[0], "points", 3);
                  }),
         "scenery/b-2.json.hedgerows.0.points: ", SceneryCase::world_schema},
        {"source schema fault in a later item",
         document("scenery/b-2.json",
                  [&](Json& d) { appended(d, "prefab_instances", "p2").as_object().erase("frontage_road_id"); }),
         "runtime scenery.prefab_instances.1: "},
        {"source schema fault alone",
         document("scenery/b-2.json", [](Json& d) { set(d.at("place_regions").as_array()[0], "asset_id", "b-2:asset:oak"); }),
         "runtime scenery.place_regions.0.asset_id: "},
        {"source schema fault before a later item's elevation fault",
         document("scenery/b-2.json",
                  [&](Json& d) {
                      set(d.at("place_regions").as_array()[0], "asset_id", "b-2:asset:oak");
                      // The elevation fault wins even though place_regions was faulty first for
                      // the source schema: that schema applies to the scenery after it has been
                      // turned back into source form, and elevations are checked on the way.
                      elevation_off(d);
                  }),
         "Scenery elevation differs from terrain"},
        {"source schema fault after an earlier dangling reference",
         document("scenery/b-2.json",
                  [](Json& d) {
                      set(d.at("prefab_instances").as_array()[0], "frontage_road_id", "b-2:entity:hedge-1");
                      // The erased member breaks the source schema, which judges the whole
                      // document before any reference is followed. It is therefore reported ahead
                      // of the dangling reference, although that sits in an earlier list.
                      d.at("vegetation_instances").as_array()[0].as_object().erase("source_region_id");
                  }),
         "runtime scenery.vegetation_instances.0: "},
        {"dangling reference of a later prefab",
         document("scenery/b-2.json",
                  [&](Json& d) { set(appended(d, "prefab_instances", "p2"), "frontage_road_id", "b-2:entity:hedge-1"); }),
         "Dangling frontage_road_id: hedge-1"},
        {"dangling reference before an imported fault",
         document("scenery/b-2.json",
                  [](Json& d) {
                      set(d.at("prefab_instances").as_array()[0], "frontage_road_id", "b-2:entity:hedge-1");
                      set(d.at("imported_vegetation").as_array()[0], "model_reference_id", "c:species:quercus_robur");
                  }),
         "Dangling frontage_road_id: hedge-1"},
        {"repeated key in an item", raw([](std::string text) {
             // Puts a second x_m in front of the first one found, so the item's own x_m becomes
             // the repeat. Were the key absent, insert would throw out_of_range at the position
             // npos, and the case could not pass unnoticed.
             const std::size_t at = text.find("\"x_m\":");
             return text.insert(at, "\"x_m\":1,");
         }),
         "scenery/b-2.json: Duplicate JSON key: x_m", SceneryCase::reader},
        {"text cut short after an item fault", raw([](std::string text) {
             // The key with its quotes and colon is 14 characters long, so the text goes in right
             // after the colon. The item then reads "terrain_y_m":"high","ignored": followed by
             // the old number, which is a schema fault in well-formed JSON.
             const std::size_t at = text.find("\"terrain_y_m\":");
             text.insert(at + 14, "\"high\",\"ignored\":");
             // Cutting the last three characters leaves the document unclosed. A reader working
             // item by item meets the bad elevation long before the end, yet the error in the text
             // has to be the one reported.
             return text.substr(0, text.size() - 3);
         }),
         "scenery/b-2.json: ", SceneryCase::reader},
        {"UTF-16", raw(utf16), ""},
        {"UTF-16 with an elevation fault",
         [&](const PackageEditor& p) {
             // The elevation is changed first and the encoding second, because an edit writes the
             // document back in canonical form and would undo the UTF-16.
             p.edit("scenery/b-2.json", elevation_off);
             p.write_bytes("scenery/b-2.json", utf16(contracts::read_file(p.root() / "scenery/b-2.json")));
         },
         "Scenery elevation differs from terrain"},
    };
    for (const SceneryCase& c : cases) {
        const PackageEditor p = copy(N);
        c.edit(p);
        const std::string actual = outcome(p.root());
        // The case is wrapped as a Case to share the comparison, which reads no more than what and
        // expected; the edit has already been applied.
        expect_outcome(actual, Case{c.what, N, c.edit, c.expected});
        if (c.oracle == SceneryCase::none) continue;
        std::string whole;
        try {
            // The text cases are decoded alone, as they have no valid tree to hand to the schema.
            // The others decode cleanly, and their document is held to the scenery part of the
            // world schema in one go.
            if (c.oracle == SceneryCase::reader)
                contracts::decode_json(contracts::read_file(p.root() / "scenery/b-2.json"), "scenery/b-2.json");
            else
                contracts::validate_schema(p.read("scenery/b-2.json"), "world-v2.schema.json#scenery", "scenery/b-2.json");
        } catch (const contracts::CompilerError& error) {
            whole = error.what();
        }
        // Compares the whole message, including the wording that expected leaves open after its
        // colon. If the oracle threw nothing, whole is empty and the comparison fails, as these
        // cases do give an error.
        EXPECT_EQ(actual, whole) << c.what;
    }
}

TEST_F(ValidateWorld, BoundaryDocumentHasOneOutcomeWhicheverReaderTakesIt) {
    const std::string canonical = contracts::read_file(bases_[0] / "boundaries.json");
    // Replaces the first occurrence. It throws when the text is not there, because a case built on
    // an unchanged document would be testing something other than its name says.
    const auto replace = [](std::string text, std::string_view from, std::string_view to) {
        const std::size_t at = text.find(from);
        if (at == std::string::npos) throw std::logic_error("no " + std::string(from) + " in " + text);
        return text.replace(at, from.size(), to);
    };
    // The first record's first height and the first component of its first normal.
    const auto first_number = [&](const std::string& key) {
        // Takes the characters from the end of the key to the next comma or closing bracket, so
        // "heights_m":[1.5,2.0] gives 1.5. The number stays as written, which lets it be found and
        // replaced as text.
        const std::size_t start = canonical.find(key) + key.size();
        return canonical.substr(start, canonical.find_first_of(",]", start) - start);
    };
    const std::string heights = "\"heights_m\":[", normals = "\"normals\":[[";
    const std::string height = first_number(heights), normal_x = first_number(normals);
    // Adding a zero must not change the value. That holds for 1.5 and 1.50, but 15 would become
    // 150 and 1.5e2 would become 1.5e20, so the height needs a decimal point and no exponent.
    ASSERT_TRUE(height.find('.') != std::string::npos && height.find('e') == std::string::npos) << height;
    // The key is part of the text searched for, so the same digits elsewhere in the document are
    // not hit.
    const auto with_height = [&](const std::string& text) { return replace(canonical, heights + height, heights + text); };
    const auto with_normal_x = [&](const std::string& text) {
        return replace(canonical, normals + normal_x, normals + text);
    };
    std::string spaced;
    for (char c : canonical) spaced += c == ',' ? std::string(", ") : std::string(1, c);

    struct Text {
        const char* what;
        std::string text;
        std::string expected;
    };
    // The faults range over the reader, the schema and the comparison with the terrain.
    // 9007199254740993 is 2 to the power 53 plus 1, which no double holds; it is still a valid
    // number and fails only against the samples. 1e400 is past the largest double, about 1.8e308,
    // and is the reader's to refuse. A normal component of 1.5 has a square of 2.25, so that
    // normal cannot have length one whatever the others are.
    const std::vector<Text> cases = {
        {"as compiled", canonical, ""},
        {"white space after every comma", spaced, ""},
        {"a height with a trailing zero", with_height(height + "0"), ""},
        {"an identifier escaped", replace(canonical, R"("id":"map-0-0:east")", R"("id":"map-0-0\u003aeast")"), ""},
        {"a height off in the last bit", with_height(contracts::float_text(std::nextafter(std::stod(height), INFINITY))),
         "Boundary elevations differ from terrain samples"},
        {"a height that is an integer no double holds", with_height("9007199254740993"),
         "Boundary elevations differ from terrain samples"},
        {"a normal that is not unit", with_normal_x("1.5"), "Boundary normal must be unit and upward"},
        {"a repeated key", replace(canonical, R"({"axis":"z",)", R"({"axis":"z","axis":"z",)"),
         "boundaries.json: Duplicate JSON key: axis"},
        {"a height past the doubles", with_height("1e400"), "boundaries.json: Non-finite JSON number: 1e400"},
        {"a normal component that is no number", with_normal_x("NaN"), "boundaries.json: Non-finite JSON number: NaN"},
        {"an axis that is none", replace(canonical, R"({"axis":"z")", R"({"axis":"y")"),
         "boundaries.json.edges.0.axis: "},
        {"a normal of two numbers", replace(canonical, normals + normal_x + ",", normals),
         "boundaries.json.edges.0.normals.0: "},
        {"a height that is a string", with_height("\"" + height + "\""), "boundaries.json.edges.0.heights_m.0: "},
        {"a third member", replace(canonical, R"(}],"normals")", R"(},{"patch_id":"x","side":"west"}],"normals")"),
         "boundaries.json.edges.0.members: "},
        {"another schema version", replace(canonical, R"("schema_version":2)", R"("schema_version":3)"),
         "boundaries.json.schema_version: "},
    };
    for (const Text& c : cases) {
        std::string outcomes[2];
        for (int general = 0; general < 2; ++general) {
            const PackageEditor p = copy(Base::normalize_2x2_v2);
            p.write_bytes("boundaries.json", general ? replace(c.text, R"("format":"terrain-world-boundaries")",
                                                               R"("format":"terrain-world-boundarie\u0073")")
                                                     : c.text);
            outcomes[general] = outcome(p.root());
        }
        // The empty Edit fills a place in Case and is not called. The outcome of the text as it
        // stands is held to the expected message, and the other round is then held to this one in
        // full, with the wording a prefix would leave open.
        expect_outcome(outcomes[0], {c.what, Base::normalize_2x2_v2, {}, c.expected});
        EXPECT_EQ(outcomes[1], outcomes[0]) << c.what;
    }
}

TEST_F(ValidateWorld, HeightfieldThatIsNoRegularFileIsRefusedWithoutWaiting) {
    const PackageEditor p = copy(Base::single_v1);
    const fs::path heightfield = p.root() / "terrain/map-0-0.json";
    fs::remove(heightfield);
    // Opening a FIFO for reading normally waits until something opens it for writing. Nothing does
    // so here, so a validator that simply opened the path would hang the test instead of failing
    // it.
    ASSERT_EQ(::mkfifo(heightfield.c_str(), 0600), 0);
    EXPECT_THROW(validate_world(p.root()), fs::filesystem_error);
    // The FIFO has to go first, as create_directory does not replace what is already at the path.
    fs::remove(heightfield);
    fs::create_directory(heightfield);
    EXPECT_THROW(validate_world(p.root()), fs::filesystem_error);
}

TEST_F(ValidateWorld, NeverFollowsAReferenceOutOfThePackage) {
    {
        // A heightfield that is a link to a file outside.
        const PackageEditor p = copy(Base::single_v1);
        const fs::path outside = work_.path() / "outside.json";
        // The file is moved, not rewritten, so its digest still matches and the link leads to the
        // right bytes. Where the link points is the sole reason to refuse it.
        fs::rename(p.root() / "terrain/map-0-0.json", outside);
        fs::create_symlink(outside, p.root() / "terrain/map-0-0.json");
        EXPECT_EQ(outcome(p.root()), "Package reference escapes output: terrain/map-0-0.json");
    }
    {
        // A directory link that stays inside is still refused.
        const PackageEditor p = copy(Base::single_v1);
        fs::rename(p.root() / "terrain", p.root() / "heights");
        // A relative link target is resolved from the directory that holds the link, so "heights"
        // means the renamed directory inside the package. The reference would reach the right file
        // within the root, which gives a different message from the link that leads outside.
        fs::create_directory_symlink("heights", p.root() / "terrain");
        EXPECT_EQ(outcome(p.root()), "Package reference uses a symlink: terrain/map-0-0.json");
    }
    {
        // The package's own directory may be a link.
        const PackageEditor p = copy(Base::single_v1);
        // Links above the package are allowed: the rule concerns the path from the package's root
        // to a referenced file, and here each file below the root is an ordinary one.
        fs::create_directory_symlink(p.root(), work_.path() / "linked");
        EXPECT_EQ(outcome(work_.path() / "linked"), "");
    }
}

}  // namespace
}  // namespace veldrane::validation
