// Packages edited by hand and run through every program that reads them: veldrane validate,
// veldrane-preview and veldrane-export. world.json carries no digest, and every other file's
// digest is in world.json, so anyone can change any member; whatever they write, each program
// must end with one plain line or do its work, never abort.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "contracts/files.hpp"
#include "contracts/json.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/schema_catalog.hpp"
#include "support/process_runner.hpp"
#include "support/scratch_directory.hpp"
#include "validation/package_fixture.hpp"

namespace veldrane::cli {
namespace {

namespace fs = std::filesystem;
using contracts::Json;
using test_support::PackageEditor;
using test_support::ProcessResult;

// g++ announces AddressSanitizer with a macro, clang through __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELDRANE_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VELDRANE_ADDRESS_SANITIZER)
constexpr bool LIMITS_ADDRESS_SPACE = false;  // the sanitizer's shadow memory needs terabytes
#else
constexpr bool LIMITS_ADDRESS_SPACE = true;
#endif

// Address space for one run: ample for these packages, far below the files' sizes.
constexpr std::uint64_t ADDRESS_SPACE_BYTES = std::uint64_t{1} << 30;

struct Program {
    const char* name;
    fs::path binary;
    std::function<std::vector<std::string>(const fs::path& package, const fs::path& output)> args;
    const char* output;  // the file it writes, in the run's directory; empty for validate
};

const std::vector<Program>& programs() {
    static const std::vector<Program> all = {
        {"validate", test_support::veldrane_binary(),
         [](const fs::path& package, const fs::path&) {
             return std::vector<std::string>{"validate", "--input", package.string()};
         },
         ""},
        {"preview", test_support::preview_binary(),
         [](const fs::path& package, const fs::path& output) {
             return std::vector<std::string>{"--input", package.string(), "--output", output.string(), "--width", "16"};
         },
         "preview.png"},
        {"export glb", VELDRANE_EXPORT_BINARY,
         [](const fs::path& package, const fs::path& output) {
             return std::vector<std::string>{"--input", package.string(), "--output", output.string(), "--format",
                                             "glb"};
         },
         "world.glb"},
        {"export html", VELDRANE_EXPORT_BINARY,
         [](const fs::path& package, const fs::path& output) {
             return std::vector<std::string>{"--input", package.string(), "--output", output.string(), "--format",
                                             "html"};
         },
         "world.html"},
    };
    return all;
}

// Runs the program on the package, writing into `directory`; one that hangs is killed at the runner's deadline.
ProcessResult run(const Program& program, const fs::path& package, const fs::path& directory, bool limited = false) {
    test_support::ProcessOptions options;
    if (limited && LIMITS_ADDRESS_SPACE) options.address_space_bytes = ADDRESS_SPACE_BYTES;
    return test_support::run_process(program.binary, program.args(package, directory / program.output), options);
}

// A compiled 2 by 2 world: nine patches, twelve boundary records.
fs::path two_by_two(const fs::path& directory) {
    contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");  // the compile runs in this process
    return test_support::compile_package(directory, 2, {{"a", 0, 0}, {"b", 0, 1}, {"c", 1, 0}, {"d", 1, 1}});
}

Json& patch(Json& world, std::size_t i) { return world.at("patches").as_array()[i]; }
Json& source(Json& world, std::size_t i) { return world.at("sources").as_array()[i]; }
void set(Json& object, const char* key, Json value) { object.as_object().set(key, std::move(value)); }

using Edit = std::function<void(const PackageEditor&)>;

// Runs every program on the edited copy of `original` in `directory`: each does its work,
// or each prints the one line `err`, writes nothing and ends with status 1.
void expect_outcome(const fs::path& original, const fs::path& directory, const Edit& edit, const std::string& err);

Edit world(std::function<void(Json&)> change) {
    return [change](const PackageEditor& p) { p.edit("world.json", change); };
}

Edit document(std::string relative, std::function<void(Json&)> change) {
    return [relative, change](const PackageEditor& p) { p.edit(relative, change); };
}

struct EditCase {
    const char* label;
    Edit edit;
    std::string err;  // the one line every program prints; empty: each does its work
};

// Whole floats stand for their integers, as the schemas' "integer" admits them; a whole float
// past the 64-bit range is refused with the member's place. Patch 3 is strip-1-0 at lattice
// cell (1, 0); source 2 is c at layout cell (1, 0).
TEST(EditedPackage, WholeFloatsWhereIntegersBelong) {
    const std::vector<EditCase> cases = {
        {"rows 2.0", world([](Json& w) { set(w, "rows", 2.0); }), ""},
        {"columns 2.0", world([](Json& w) { set(w, "columns", 2.0); }), ""},
        {"lattice_row 1.0", world([](Json& w) { set(patch(w, 3), "lattice_row", 1.0); }), ""},
        {"lattice_column -0.0", world([](Json& w) { set(patch(w, 3), "lattice_column", -0.0); }), ""},
        {"source row 1.0", world([](Json& w) { set(source(w, 2), "row", 1.0); }), ""},
        {"source column -0.0", world([](Json& w) { set(source(w, 2), "column", -0.0); }), ""},
        {"point_count_x 5.0", document("terrain/map-0-0.json", [](Json& d) { set(d, "point_count_x", 5.0); }), ""},
        {"point_count_z 5.0", document("terrain/map-1-1.json", [](Json& d) { set(d, "point_count_z", 5.0); }), ""},
        {"rows 1e300", world([](Json& w) { set(w, "rows", 1e300); }),
         "error: world.rows: 1e+300 is not a 64-bit integer"},
        {"columns 2^63", world([](Json& w) { set(w, "columns", 9223372036854775808.0); }),
         "error: world.columns: 9.223372036854776e+18 is not a 64-bit integer"},
        {"lattice_row 1e300", world([](Json& w) { set(patch(w, 3), "lattice_row", 1e300); }),
         "error: world.patches.3.lattice_row: 1e+300 is not a 64-bit integer"},
        {"lattice_column 1e19", world([](Json& w) { set(patch(w, 3), "lattice_column", 1e19); }),
         "error: world.patches.3.lattice_column: 1e+19 is not a 64-bit integer"},
        {"source row 1e300", world([](Json& w) { set(source(w, 2), "row", 1e300); }),
         "error: world.sources.2.row: 1e+300 is not a 64-bit integer"},
        {"source column 1e19", world([](Json& w) { set(source(w, 2), "column", 1e19); }),
         "error: world.sources.2.column: 1e+19 is not a 64-bit integer"},
        {"point_count_z 1e20", document("terrain/map-0-0.json", [](Json& d) { set(d, "point_count_z", 1e20); }),
         "error: terrain/map-0-0.json.point_count_z: 1e+20 is not a 64-bit integer"},
    };
    const test_support::ScratchDirectory scratch;
    const fs::path original = two_by_two(scratch / "original");
    // What each program makes of the package as compiled: an accepted edit changes nothing.
    std::vector<std::string> expected(programs().size());
    for (std::size_t k = 0; k < programs().size(); ++k) {
        const fs::path out = scratch / ("original-" + std::to_string(k));
        fs::create_directory(out);
        const ProcessResult result = run(programs()[k], original, out);
        ASSERT_EQ(result.status, 0) << programs()[k].name << ": " << result.err;
        expected[k] = *programs()[k].output ? contracts::read_file(out / programs()[k].output) : result.out;
    }

    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(cases[c].label);
        const fs::path directory = scratch / ("case-" + std::to_string(c));
        fs::create_directory(directory);
        fs::copy(original, directory / "package", fs::copy_options::recursive);
        cases[c].edit(PackageEditor(directory / "package"));
        for (std::size_t k = 0; k < programs().size(); ++k) {
            const Program& program = programs()[k];
            SCOPED_TRACE(program.name);
            const fs::path out = directory / ("out-" + std::to_string(k));
            fs::create_directory(out);
            const ProcessResult result = run(program, directory / "package", out);
            EXPECT_FALSE(result.timed_out);
            EXPECT_FALSE(result.ended_by_signal) << result.err;
            if (cases[c].err.empty()) {
                EXPECT_EQ(result.status, 0) << result.err;
                if (!*program.output) {
                    EXPECT_EQ(result.out, expected[k]);
                } else {
                    ASSERT_TRUE(fs::exists(out / program.output));
                    EXPECT_EQ(contracts::read_file(out / program.output), expected[k]);
                }
            } else {
                EXPECT_EQ(result.status, 1);
                EXPECT_EQ(result.out, "");
                EXPECT_EQ(result.err, cases[c].err + "\n");
                EXPECT_EQ(test_support::entry_names(out), std::vector<std::string>{});
            }
        }
    }
}

void expect_outcome(const fs::path& original, const fs::path& directory, const Edit& edit, const std::string& err) {
    fs::create_directory(directory);
    fs::copy(original, directory / "package", fs::copy_options::recursive);
    edit(PackageEditor(directory / "package"));
    for (std::size_t k = 0; k < programs().size(); ++k) {
        const Program& program = programs()[k];
        SCOPED_TRACE(program.name);
        const fs::path out = directory / ("out-" + std::to_string(k));
        fs::create_directory(out);
        const ProcessResult result = run(program, directory / "package", out);
        EXPECT_FALSE(result.timed_out);
        EXPECT_FALSE(result.ended_by_signal) << result.err;
        EXPECT_EQ(result.status, err.empty() ? 0 : 1) << result.err;
        if (err.empty()) continue;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, err + "\n");
        EXPECT_EQ(test_support::entry_names(out), std::vector<std::string>{});
    }
}

// A normal component of 1e308, or one whose square is past the double range, gives an
// infinite length, which no tolerance may take for 1. The compiler's canonical text goes
// through the streaming reader; the same record after a leading blank through the general one.
TEST(EditedPackage, NormalsOfInfiniteLengthAreRefused) {
    const auto normal = [](std::size_t component, double value, bool canonical) -> Edit {
        return [=](const PackageEditor& p) {
            Json boundaries = p.read("boundaries.json");
            Json& record = boundaries.at("edges").as_array()[0];
            record.at("normals").as_array()[1].as_array()[component] = value;
            p.write_bytes("boundaries.json", (canonical ? "" : " ") + contracts::json_bytes(boundaries));
        };
    };
    const std::string refused = "error: Boundary normal must be unit and upward";
    const std::vector<EditCase> cases = {
        {"x 1e308, canonical", normal(0, 1e308, true), refused},
        {"x 1e308, general", normal(0, 1e308, false), refused},
        {"z 1e200, canonical", normal(2, 1e200, true), refused},
        {"z 1e200, general", normal(2, 1e200, false), refused},
        {"y the largest double, canonical", normal(1, 1.7976931348623157e308, true), refused},
        {"a blank before the document, no number changed",
         [](const PackageEditor& p) {
             p.write_bytes("boundaries.json", " " + contracts::read_file(p.root() / "boundaries.json"));
         },
         ""},
    };
    const test_support::ScratchDirectory scratch;
    const fs::path original = two_by_two(scratch / "original");
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(cases[c].label);
        expect_outcome(original, scratch / ("case-" + std::to_string(c)), cases[c].edit, cases[c].err);
    }
}

// A sparse tail of 3 GiB (no disk) after any document: each program refuses the file at its
// size, before reading it, within an address space of 1 GiB.
TEST(EditedPackage, OversizedDocumentsAreRefusedBeforeTheyAreRead) {
    const test_support::ScratchDirectory scratch;
    const fs::path original = two_by_two(scratch / "original");
    for (const char* relative : {"world.json", "terrain/map-0-0.json", "terrain/corner-1-1.json", "scenery/a.json",
                                 "boundaries.json", "compilation-report.json"}) {
        SCOPED_TRACE(relative);
        const test_support::ScratchDirectory directory;
        fs::copy(original, directory / "package", fs::copy_options::recursive);
        const fs::path file = directory / "package" / relative;
        fs::resize_file(file, fs::file_size(file) + (std::uint64_t{3} << 30));
        const std::string shown = relative == std::string("world.json") ? file.string() : relative;
        for (std::size_t k = 0; k < programs().size(); ++k) {
            const Program& program = programs()[k];
            SCOPED_TRACE(program.name);
            const fs::path out = directory / ("out-" + std::to_string(k));
            fs::create_directory(out);
            const ProcessResult result = run(program, directory / "package", out, true);
            EXPECT_FALSE(result.timed_out);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "error: Package file exceeds its size limit: " + shown + "\n");
            EXPECT_EQ(test_support::entry_names(out), std::vector<std::string>{});
        }
    }
}

// A tail that keeps a scenery document below its limit but makes it larger than the address
// space: the digest, taken in pieces, refuses it before it is held.
TEST(EditedPackage, ADocumentWithTheWrongDigestIsNeverHeldWhole) {
    const test_support::ScratchDirectory scratch;
    const fs::path package = two_by_two(scratch / "original");
    const fs::path file = package / "scenery" / "b.json";
    fs::resize_file(file, fs::file_size(file) + ADDRESS_SPACE_BYTES + (std::uint64_t{1} << 28));
    const ProcessResult result = run(programs()[0], package, scratch.path(), true);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "error: SHA-256 mismatch: scenery/b.json\n");
}

}  // namespace
}  // namespace veldrane::cli
