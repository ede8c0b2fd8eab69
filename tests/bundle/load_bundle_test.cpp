// load_bundle end to end on bundles written here: what a valid bundle gives, where the
// bundle path leads, and one line per fault with the message of the earliest failing check.
#include "bundle/bundle.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>

#include "bundle/zip_directory.hpp"
#include "contracts/digest.hpp"
#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/schema_catalog.hpp"
#include "support/bundle_fixture.hpp"
#include "support/scratch_directory.hpp"

namespace veldrane::bundle {
namespace {

namespace fs = std::filesystem;
using contracts::CompilerError;
using contracts::Json;
using contracts::JsonObject;
using test_support::BundleFixture;
using test_support::ScratchDirectory;
using test_support::ZipEntry;
using ::testing::StartsWith;

// GoogleTest builds a new fixture for each test, so every test starts with its own scratch object
// and sets the schema directory before its first load.
class LoadBundle : public ::testing::Test {
protected:
    void SetUp() override { contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas"); }

    // A relative entry path is looked up under the scratch directory, and an absolute one is used
    // as given.
    Bundle load(const std::string& entry_path = "a.zip") const {
        return load_bundle(test_support::bundle_entry(entry_path), scratch.path());
    }
    // The message of the load's CompilerError or file-system error, or "loaded".
    std::string outcome(const std::string& entry_path = "a.zip") const {
        // Turns a load into one comparable string. Exceptions of other types are not caught, so
        // they fail the test instead of passing for a refusal.
        try {
            load(entry_path);
            return "loaded";
        } catch (const CompilerError& error) {
            return error.message();
        } catch (const fs::filesystem_error& error) {
            // Built from the error code and the first path, not from what(), whose wording the
            // standard library is free to choose.
            return error.code().message() + ": " + error.path1().string();
        }
    }

    ScratchDirectory scratch;
};

// Returns the first match as a reference into the vector, valid until an entry is added or
// removed. A missing name throws logic_error, which outcome() does not catch, so a mistake in a
// test is not taken for a refusal by the load.
ZipEntry& named(std::vector<ZipEntry>& entries, std::string_view name) {
    for (ZipEntry& entry : entries)
        if (entry.name == name) return entry;
    throw std::logic_error("no member " + std::string(name));
}

// A reference into the fixture's own manifest, so edits must be made before entries() is called to
// reach the archive.
Json& descriptor(BundleFixture& fixture, std::string_view role) { return fixture.manifest.at("contents").at(role); }

TEST_F(LoadBundle, ValidBundleGivesItsDocumentsHeightsAndProvenance) {
    const BundleFixture fixture = test_support::valid_bundle();
    // Kept so that the expected digests below are taken from the same member data that was
    // written.
    auto entries = fixture.entries();
    test_support::write_zip(scratch / "a.zip", entries);

    // Row and column are given different values so that a swap would show.
    const Bundle bundle = load_bundle(test_support::bundle_entry("a.zip", "north", 2, 3), scratch.path());
    EXPECT_EQ(bundle.identifier, "north");
    EXPECT_EQ(bundle.row, 2);
    EXPECT_EQ(bundle.column, 3);
    EXPECT_EQ(*bundle.metadata, fixture.metadata);
    EXPECT_EQ(*bundle.scenery, fixture.runtime);
    EXPECT_EQ(*bundle.vegetation, fixture.vegetation);
    EXPECT_EQ(*bundle.catalog, fixture.catalog);
    EXPECT_TRUE(bundle.warnings.empty());
    ASSERT_EQ(bundle.heights->rows(), fixture.points_z);
    ASSERT_EQ(bundle.heights->columns(), fixture.points_x);
    const double minimum = fixture.metadata["minimum_elevation_m"].as_number();
    // The height is computed in the decoder's order: divide, scale by the span, add the minimum.
    const double span = fixture.metadata["maximum_elevation_m"].as_number() - minimum;
    // The last sample in the fixture belongs to the last row and last column, so this corner also
    // fails if the grid is turned or cut short.
    EXPECT_EQ((*bundle.heights)(fixture.points_z - 1, fixture.points_x - 1),
              minimum + fixture.samples.back() / 65535.0 * span);

    JsonObject expected_entries;
    const std::pair<const char*, const char*> roles[] = {
        {"runtime_scenery", "runtime.json"},           {"final_heightmap", "heightmap.png"},
        {"terrain_metadata", "terrain.json"},          {"resampled_vegetation", "vegetation.json"},
        {"asset_catalog", "catalog.json"}};
    // The digests cover each member's uncompressed data.
    for (const auto& [role, member] : roles)
        expected_entries.set(role, JsonObject{{"path", Json(member)},
                                              {"sha256", Json(contracts::sha256(named(entries, member).data))}});
    // Two kinds of digest meet here: bundle_sha256 is taken over the archive file as it lies on
    // disk, manifest_sha256 over the uncompressed manifest, which is entries[0]. The terrain
    // digest is copied from the runtime scenery, and its key says that it is not verified.
    const Json expected = JsonObject{
        {"bundle_filename", Json("a.zip")},
        {"bundle_sha256", Json(contracts::sha256(contracts::read_file(scratch / "a.zip")))},
        {"project_name", fixture.manifest["project_name"]},
        {"manifest_sha256", Json(contracts::sha256(entries[0].data))},
        {"entries", Json(expected_entries)},
        {"terrain_float32_sha256_unverified", fixture.runtime["terrain_float32_sha256"]},
    };
    EXPECT_EQ(bundle.provenance, expected);
    // Entries in role order, as the package writes them.
    std::vector<std::string> order;
    // Walks the members in their stored sequence, so the order is pinned whatever the comparison
    // of whole objects above takes into account.
    for (const auto& member : bundle.provenance["entries"].as_object()) order.push_back(member.key);
    EXPECT_EQ(order, (std::vector<std::string>{"runtime_scenery", "final_heightmap", "terrain_metadata",
                                               "resampled_vegetation", "asset_catalog"}));
}

TEST_F(LoadBundle, DigestsOfMembersDoNotDependOnCompression) {
    std::set<std::string> bundle_digests;
    std::optional<Json> first_entries;
    // The ZIP method numbers for stored, deflate, bzip2 and LZMA.
    for (std::uint16_t method : {0, 8, 12, 14}) {
        SCOPED_TRACE(method);
        test_support::BundleOptions options;
        options.method = method;
        test_support::valid_bundle(options).write(scratch / "a.zip");
        const Bundle bundle = load();
        // Holds what must stay the same between methods. The bundle digest is left out because it
        // covers the compressed bytes.
        Json digests = JsonObject{{"manifest", bundle.provenance["manifest_sha256"]},
                                  {"entries", bundle.provenance["entries"]}};
        // The first method sets the reference and the other three are compared with it.
        if (!first_entries) first_entries = digests;
        EXPECT_EQ(digests, *first_entries);
        bundle_digests.insert(bundle.provenance["bundle_sha256"].as_string());
    }
    // Four different file digests prove that the four archives really differed. If the method
    // option had no effect, the set would hold one digest and the comparisons above would mean
    // nothing.
    EXPECT_EQ(bundle_digests.size(), 4u);
}

TEST_F(LoadBundle, BundleWithoutVegetationAndCatalogue) {
    test_support::BundleOptions options;
    options.vegetation = false;
    options.catalog = false;
    test_support::valid_bundle(options).write(scratch / "a.zip");
    const Bundle bundle = load();
    // An absent document is a null pointer, not an empty document, so callers have to test before
    // they dereference it.
    EXPECT_EQ(bundle.vegetation, nullptr);
    EXPECT_EQ(bundle.catalog, nullptr);
    // Absent roles are left out of the provenance: scenery, heightmap and terrain metadata remain.
    EXPECT_EQ(bundle.provenance["entries"].as_object().size(), 3u);
}

TEST_F(LoadBundle, FindsTheBundleFileAndChecksItsSize) {
    test_support::valid_bundle().write(scratch / "a.zip");
    fs::create_directory(scratch / "dir");
    // The link exists but its target does not. The message expected below names the link, not the
    // target.
    fs::create_symlink(scratch / "gone.zip", scratch / "dangling.zip");
    const std::string root = scratch.path().string();
    EXPECT_EQ(outcome(".//a.zip"), "loaded");
    EXPECT_EQ(outcome(root + "/a.zip"), "loaded");
    EXPECT_EQ(outcome("missing.zip"), "Bundle does not exist: " + root + "/missing.zip");
    // The message gives the path without the trailing slash of the entry.
    EXPECT_EQ(outcome("dir/"), "Is a directory: " + root + "/dir");
    EXPECT_EQ(outcome("dangling.zip"), "Bundle does not exist: " + root + "/dangling.zip");
    // ".." is left to the file system, not folded away: "nowhere" does not exist.
    EXPECT_EQ(outcome("nowhere/../a.zip"), "Bundle does not exist: " + root + "/nowhere/../a.zip");
    // A NUL character would cut the path short at the good bundle; FIFOs and devices are
    // refused as a layout is, before anything is read from them.
    using namespace std::string_literals;
    // The s suffix makes a std::string that keeps the NUL and what follows; a plain literal would
    // end at a.zip and load the good bundle.
    EXPECT_EQ(outcome("a.zip\0garbage"s), "Bundle does not exist: " + root + "/a.zip\0garbage"s);
    EXPECT_EQ(outcome(root + "/a.zip\0/etc/passwd"s), "Bundle does not exist: " + root + "/a.zip\0/etc/passwd"s);
    // Opening a FIFO for reading waits for a writer, and none comes here, so a load that opened it
    // first could hang the test.
    ASSERT_EQ(::mkfifo((scratch / "fifo.zip").c_str(), 0600), 0);
    EXPECT_EQ(outcome("fifo.zip"), "Not a regular file: " + root + "/fifo.zip");
    // This device never reaches an end of file, so its type has to be checked before any reading.
    EXPECT_EQ(outcome("/dev/zero"), "Not a regular file: /dev/zero");

    // Sparse files: the limit is inclusive, and the file is not read to test it.
    test_support::write_bytes(scratch / "big.zip", "");
    // Exactly 536870912 bytes is still allowed. The file then fails as a ZIP, which shows that the
    // size check let it through; one byte more gives the size message.
    fs::resize_file(scratch / "big.zip", MAX_ARCHIVE_BYTES);
    EXPECT_THAT(outcome("big.zip"), StartsWith("Invalid ZIP big.zip: "));
    fs::resize_file(scratch / "big.zip", MAX_ARCHIVE_BYTES + 1);
    EXPECT_EQ(outcome("big.zip"), "Bundle exceeds 536870912 bytes: " + root + "/big.zip");
}

struct Case {
    const char* label;
    // Takes the valid fixture by reference, may change it, and returns the members to be written.
    std::function<std::vector<ZipEntry>(BundleFixture&)> archive;
    std::string message;  // "..." at the end: a prefix
};

// Edits the documents before the members are built from them, so the archive itself stays well
// formed and only the content is at fault. The edit is captured by value because the returned
// function outlives this call.
std::function<std::vector<ZipEntry>(BundleFixture&)> documents(std::function<void(BundleFixture&)> edit) {
    return [edit](BundleFixture& fixture) {
        edit(fixture);
        return fixture.entries();
    };
}
// Edits the finished members, so a header field, a name or the raw data can be made to disagree
// with the rest of the archive.
std::function<std::vector<ZipEntry>(BundleFixture&)> members(std::function<void(std::vector<ZipEntry>&)> edit) {
    return [edit](BundleFixture& fixture) {
        auto entries = fixture.entries();
        edit(entries);
        return entries;
    };
}
// Sums the real data sizes, not the declared ones. A pad entry without data adds nothing, so the
// cases below may call this after appending it.
std::uint64_t declared_total(const std::vector<ZipEntry>& entries) {
    std::uint64_t total = 0;
    for (const auto& entry : entries) total += entry.data.size();
    return total;
}

// Each line: an edit of a valid bundle and the one message that the load must give.
TEST_F(LoadBundle, ReportsTheEarliestFailingCheck) {
    // Several lines carry two faults at once; the expected message then tells which check runs
    // first. A change in the order of the checks shows up in those lines even when every single
    // check still works.
    const Case cases[] = {
        {"valid", documents([](BundleFixture&) {}), "loaded"},
        {"declared sizes past the limit in a tiny file",
         members([](auto& e) {
             e.push_back(test_support::zip_entry("pad", "", 0));
             // Brings the declared sizes to the limit plus one, while the archive on disk stays
             // tiny. The refusal must therefore come from the directory, without unpacking
             // anything.
             e.back().declared_size = MAX_ARCHIVE_BYTES - declared_total(e) + 1;
         }),
         "ZIP uncompressed contents exceed compiler limit"},
        {"declared sizes exactly at the limit pass that check",
         members([](auto& e) {
             e.push_back(test_support::zip_entry("pad", "", 0));
             // Here the sum equals the limit and passes, so the message is that of a later check:
             // the pad is not declared in the manifest.
             e.back().declared_size = MAX_ARCHIVE_BYTES - declared_total(e);
         }),
         "Bundle contains undeclared files or multiple exports"},
        {"duplicate names", members([](auto& e) { e.push_back(e[3]); }), "Duplicate ZIP member names"},
        {"duplicates before an unsafe name",
         members([](auto& e) {
             // The unsafe name comes before the repeated one in the archive, yet the duplicate is
             // reported, so the check for duplicates covers all names before any name is judged.
             e.push_back(test_support::zip_entry("../evil", "x"));
             e.push_back(e[1]);
         }),
         "Duplicate ZIP member names"},
        {"unsafe member name", members([](auto& e) { e.push_back(test_support::zip_entry("../evil.json", "x")); }),
         "Unsafe relative path: '../evil.json'"},
        {"nested member name", members([](auto& e) { e.push_back(test_support::zip_entry("data/terrain.json", "x")); }),
         "Bundle entries must be at archive root"},
        {"directory entry", members([](auto& e) { e.push_back(test_support::zip_entry("data/", "", 0)); }),
         "Unsafe relative path: 'data/'"},
        {"encrypted member never declared",
         members([](auto& e) {
             // The manifest does not name this member either. The encryption message shows that
             // flags are checked on all members, before undeclared ones are looked for.
             e.push_back(test_support::zip_entry("x", "x", 0));
             e.back().flags = ZIP_FLAG_ENCRYPTED;
         }),
         "ZIP directories, encryption and symlinks are unsupported"},
        {"symbolic link", members([](auto& e) { e[2].external_attributes = test_support::SYMLINK_ATTRIBUTES; }),
         "ZIP directories, encryption and symlinks are unsupported"},
        {"missing manifest", members([](auto& e) { e.erase(e.begin()); }), "Missing bundle_manifest.json"},
        {"empty archive", members([](auto& e) { e.clear(); }), "Missing bundle_manifest.json"},
        {"unsafe name before missing manifest",
         members([](auto& e) {
             // Both faults are present, and the name is reported first. The message shows the
             // backslash doubled inside its quotes.
             e.erase(e.begin());
             e.push_back(test_support::zip_entry("a\\b", "x"));
         }),
         "Unsafe relative path: 'a\\\\b'"},
        {"manifest not JSON", members([](auto& e) { e[0].data = "{\"contents\": "; }), "bundle manifest: ..."},
        {"manifest repeats a key", members([](auto& e) { e[0].data = "{\"a\": 1, \"a\": 1}"; }),
         "bundle manifest: Duplicate JSON key: a"},
        {"manifest without a role",
         documents([](BundleFixture& f) { f.manifest.at("contents").as_object().erase("asset_catalog"); }),
         "bundle manifest..."},
        {"descriptor path leaves the archive",
         documents([](BundleFixture& f) { descriptor(f, "terrain_metadata").as_object().set("path", "../x.json"); }),
         "Unsafe relative path: '../x.json'"},
        {"descriptor path in a directory",
         documents([](BundleFixture& f) { descriptor(f, "terrain_metadata").as_object().set("path", "sub/x.json"); }),
         "Missing or unsafe manifest entry: sub/x.json"},
        {"descriptor names no member",
         documents([](BundleFixture& f) { descriptor(f, "asset_catalog").as_object().set("path", "absent.json"); }),
         "Missing or unsafe manifest entry: absent.json"},
        {"two roles name one member",
         documents([](BundleFixture& f) {
             // runtime.json already belongs to runtime_scenery, and a member may serve one role
             // only.
             descriptor(f, "terrain_metadata").as_object().set("path", "runtime.json");
         }),
         "Manifest reuses entry: runtime.json"},
        {"a role names the manifest",
         documents([](BundleFixture& f) {
             // The manifest's own name counts as taken, so no role can point back at it.
             descriptor(f, "runtime_scenery").as_object().set("path", "bundle_manifest.json");
         }),
         "Manifest reuses entry: bundle_manifest.json"},
        {"terrain metadata with format null",
         documents([](BundleFixture& f) { descriptor(f, "terrain_metadata").as_object().set("format", nullptr); }),
         "loaded"},
        {"runtime schema_version written 3.0",
         documents([](BundleFixture& f) { descriptor(f, "runtime_scenery").as_object().set("schema_version", 3.0); }),
         "loaded"},
        {"terrain metadata with a format",
         documents([](BundleFixture& f) { descriptor(f, "terrain_metadata").as_object().set("format", "png"); }),
         "Unsupported manifest contract for terrain_metadata"},
        {"vegetation schema_version 2",
         documents([](BundleFixture& f) {
             // The member itself is unchanged; only the version declared for it in the manifest is
             // refused.
             descriptor(f, "resampled_vegetation").as_object().set("schema_version", 2);
         }),
         "Unsupported manifest contract for resampled_vegetation"},
        {"heightmap declared as JSON",
         documents([](BundleFixture& f) {
             descriptor(f, "final_heightmap").as_object().set("media_type", "application/json");
         }),
         "Unsupported manifest contract for final_heightmap"},
        {"undeclared extra file", members([](auto& e) { e.push_back(test_support::zip_entry("second.png", "x")); }),
         "Bundle contains undeclared files or multiple exports"},
        {"undeclared member is never read",
         members([](auto& e) {
             // The wrong CRC and the wrong local name would each give an Invalid ZIP message if
             // the member were opened. The expected message shows that it is refused by name
             // alone.
             e.push_back(test_support::zip_entry("second.png", "x"));
             e.back().crc32 = 1;
             e.back().local_name = "other";
         }),
         "Bundle contains undeclared files or multiple exports"},
        {"vegetation not declared but present",
         documents([](BundleFixture& f) {
             // A null descriptor means that the role is absent, so the vegetation member still in
             // the archive becomes an undeclared file.
             f.manifest.at("contents").as_object().set("resampled_vegetation", nullptr);
         }),
         "Bundle contains undeclared files or multiple exports"},
        {"wrong CRC", members([](auto& e) { e[3].crc32 = 99; }), "Invalid ZIP a.zip: ..."},
        {"local header naming another file", members([](auto& e) { e[1].local_name = "x.json"; }),
         "Invalid ZIP a.zip: ..."},
        {"data longer than declared",
         members([](auto& e) { e[1].declared_size = e[1].data.size() - 10; }), "Invalid ZIP a.zip: ..."},
        {"broken runtime JSON reported before the heightmap is read",
         members([](auto& e) {
             // Two faults in two members: the broken JSON has to be reported before the
             // heightmap's wrong CRC is noticed, which fixes the order in which members are read.
             named(e, "runtime.json").data = "{\"a\": [1,}";
             named(e, "heightmap.png").crc32 = 1;
         }),
         "runtime.json: ..."},
        {"content checks run after the archive", documents([](BundleFixture& f) {
             // The archive and its manifest are in order here; the total just no longer equals the
             // product of the cell counts.
             f.metadata.at("terrain_cells").as_object().set("total", 1);
         }),
         "Grid total does not match dimensions"},
        {"scenery checks", documents([](BundleFixture& f) {
             // The terrain metadata keeps its own width, so the two documents contradict each
             // other.
             f.runtime.at("world").as_object().set("width_m", 1.5);
         }),
         "Scenery width_m disagrees with terrain"},
        {"catalogue checked last", documents([](BundleFixture& f) { f.catalog.as_object().erase("assets"); }),
         "asset catalogue..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new fixture for every line, because the edits change it in place and would otherwise
        // add up from case to case.
        BundleFixture fixture = test_support::valid_bundle();
        // Overwrites the archive of the previous case under the same name, which also keeps a.zip
        // fixed in the expected messages.
        test_support::write_zip(scratch / "a.zip", c.archive(fixture));
        const std::string message = outcome();
        // The three dots are a mark of this table and not part of the message. They are cut off
        // and the rest must match the start, for cases whose exact detail is not pinned here.
        if (c.message.ends_with("..."))
            EXPECT_THAT(message, StartsWith(c.message.substr(0, c.message.size() - 3)));
        else
            EXPECT_EQ(message, c.message);
    }
}

TEST_F(LoadBundle, NotAZipArchive) {
    // Starts with the signature of a local file header, but there is no central directory, so the
    // first bytes alone must not pass for an archive.
    test_support::write_bytes(scratch / "a.zip", "PK\x03\x04 but nothing else");
    EXPECT_THAT(outcome(), StartsWith("Invalid ZIP a.zip: "));
}

// Every prefix of a small bundle, and byte flips through it, either load or are refused
// with a CompilerError: no crash, no other error.
TEST_F(LoadBundle, SurvivesTruncationAndByteFlips) {
    test_support::BundleOptions options;
    // Without the two optional documents the archive is smaller, which matters because the loops
    // below load it once per byte and then once per three bytes.
    options.vegetation = false;
    options.catalog = false;
    const std::string bytes = test_support::zip_bytes(test_support::valid_bundle(options).entries());
    // The complete archive is not among the prefixes, so each of them has to be refused, from the
    // empty file to the one that lacks a single byte.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        test_support::write_bytes(scratch / "a.zip", std::string_view(bytes).substr(0, length));
        // An exception of another type fails this expectation just as a successful load does.
        EXPECT_THROW(load(), CompilerError) << "prefix of " << length << " bytes";
    }
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        std::string flipped = bytes;
        // Flips two bits, so the byte always changes: 0x50 becomes 0x71.
        flipped[at] = static_cast<char>(flipped[at] ^ 0x21);
        test_support::write_bytes(scratch / "a.zip", flipped);
        try {
            // Either result is accepted, since a flipped byte may lie in a field that no check
            // depends on. An exception other than CompilerError is not caught and fails the test.
            load();
        } catch (const CompilerError&) {
        }
    }
}

}  // namespace
}  // namespace veldrane::bundle
