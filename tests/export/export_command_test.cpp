/*
 * Runs the export program as a child process on small generated packages and checks its exit
 * status, its exact output and what it leaves on disk. One package is compiled for the whole suite
 * and only read, while each test writes to a scratch directory of its own, whose listing reveals
 * stray stages and parents. Failures are provoked through environment variables for a fault
 * library and through limits on file size or address space. The statuses expected are 0 for
 * success, 1 for a refused or failed export, 2 for bad arguments and 130 for a cancelled run. The
 * last test calls launch itself, inside a death test's child process.
 */
#include "export/command.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <regex>

#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/interrupt.hpp"
#include "export_fixture.hpp"
#include "support/process_runner.hpp"
#include "support/scratch_directory.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {
namespace {

namespace fs = std::filesystem;
using contracts::Json;
using contracts::JsonArray;

// g++ announces AddressSanitizer with a macro, clang through __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELDRANE_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VELDRANE_ADDRESS_SANITIZER)
// A constant and not a macro, so the draping test reads it in a plain if and both branches are
// compiled in either build.
constexpr bool UNDER_SANITIZER = true;
#else
constexpr bool UNDER_SANITIZER = false;
#endif
// Address space for a run that must be refused before it grows: what the package needs, and
// far less than draping the line would.
constexpr std::uint64_t ADDRESS_SPACE_BYTES = std::uint64_t{1} << 30;

// Shares one compiled package between the tests, since compiling it is needed only once. A test
// that needs a damaged or larger package makes its own under scratch_ and leaves the shared one as
// it is.
class ExportCommand : public ::testing::Test {
protected:
    // GoogleTest calls this once, before the first test of the suite. The package holds two
    // sources of 5 by 5 vertices at 2 m spacing with a gap of 2 cells between them; the counts
    // expected in the tests follow from these numbers. The directory is created first because the
    // package is compiled into it.
    static void SetUpTestSuite() {
        sources_ = new test_support::ScratchDirectory();
        package_ = new fs::path(testing::compile_world_package(sources_->path(), 1, 2, 5, 5, 2.0, 2));
    }
    static void TearDownTestSuite() {
        delete package_;
        delete sources_;
    }
    static const fs::path& package() { return *package_; }

    // For runs without limits or faults; tests that need either call run_process themselves with
    // ProcessOptions.
    static test_support::ProcessResult run(const std::vector<std::string>& args) {
        return test_support::run_process(VELDRANE_EXPORT_BINARY, args);
    }

    // Not static, so each test gets a new, empty one with its fixture object. Several tests
    // compare its complete listing, so a helper file added to it must be added to those lists too.
    test_support::ScratchDirectory scratch_;

private:
    // Null until SetUpTestSuite has run. As plain pointers they are left alone by static
    // destruction, so the child that calls std::exit in the interrupt test does not destroy the
    // directory the parent still uses.
    static inline test_support::ScratchDirectory* sources_ = nullptr;
    static inline fs::path* package_ = nullptr;
};

TEST_F(ExportCommand, WritesTheGlbAndNamesIt) {
    // The directory "new" does not exist yet: the export has to make the parent of its output.
    const fs::path first = scratch_ / "new" / "world.glb", second = scratch_ / "again.glb";
    const test_support::ProcessResult result =
        run({"--input", package().string(), "--output", first.string(), "--format", "glb"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const testing::Glb glb = testing::read_glb(first);
    // The angle is read back from the file, so the line printed and the value stored are checked
    // against each other without fixing a number here.
    const double angle = glb.json.at("scenes")[0].at("extras").at("largest_seam_normal_angle_deg").as_number();
    EXPECT_GT(angle, 0.0);
    char shown[32];
    std::snprintf(shown, sizeof shown, "%g", angle);
    // The 65 vertices are 25 for each of the two sources and 15 for the 3 by 5 strip that fills
    // the gap, whose border vertices are counted again. The three patch meshes are the same three
    // parts.
    EXPECT_EQ(result.out, "Wrote " + first.string() + " (glb, 3 patch meshes, 65 vertices, 12 scenery nodes; " +
                              "seam normals within " + shown + " degrees of their inner neighbours).\n");
    // The descriptor's path names the same package, and the same package gives the same bytes.
    ASSERT_EQ(run({"--format=glb", "--output=" + second.string(), "--input=" + (package() / "world.json").string()}).status, 0);
    EXPECT_EQ(contracts::read_file(first), contracts::read_file(second));
}

TEST_F(ExportCommand, SimplifiesTheGlbWithinAVertexBudget) {
    // A single source of 33 by 33 vertices, so 1089 before simplifying and no seam to report.
    const fs::path larger = testing::compile_world_package(scratch_ / "larger", 1, 1, 33, 33, 1.0, 2);
    const fs::path output = scratch_ / "simplified.glb";
    const test_support::ProcessResult result =
        run({"--input", larger.string(), "--output", output.string(), "--format", "glb", "--max-vertices", "500"});
    ASSERT_EQ(result.status, 0) << result.err;
    const testing::Glb glb = testing::read_glb(output);
    const contracts::Json& extras = glb.json.at("scenes")[0].at("extras");
    char error[32], angle[32];
    std::snprintf(error, sizeof error, "%g", extras.at("max_vertical_error_m").as_number());
    std::snprintf(angle, sizeof angle, "%g", extras.at("largest_seam_normal_angle_deg").as_number());
    // The budget is expected to be used in full, 500 vertices and not merely at most 500.
    EXPECT_EQ(result.out, "Wrote " + output.string() + " (glb, 1 patch meshes, 500 vertices, simplified from 1089 " +
                              "with a largest vertical error of " + error + " m, 6 scenery nodes; no seams).\n");

    // Below what the borders need: one line with the smallest budget that works, and no file.
    const test_support::ProcessResult refused =
        run({"--input", larger.string(), "--output", (scratch_ / "refused.glb").string(), "--format", "glb",
             "--max-vertices", "4"});
    // A budget of 4 passes the argument check, which turns 3 away with status 2. The refusal
    // therefore comes from the export itself, with status 1 and no usage text.
    EXPECT_EQ(refused.status, 1);
    const std::string tail = "--max-vertices must be at least ";
    ASSERT_NE(refused.err.find(tail), std::string::npos) << refused.err;
    // Takes the text between the end of tail and the final newline, hence the extra 1 in the
    // length. The assertion before it ensures that find does not return npos here.
    const std::string smallest = refused.err.substr(refused.err.find(tail) + tail.size(), refused.err.size() - 1 - refused.err.find(tail) - tail.size());
    // The number appears twice in the line, and both must agree. It is then passed back as the
    // budget, which proves that the limit named is itself accepted.
    EXPECT_EQ(refused.err, "error: The patch borders need " + smallest + " vertices: " + tail + smallest + "\n");
    EXPECT_FALSE(fs::exists(scratch_ / "refused.glb"));
    const fs::path least = scratch_ / "least.glb";
    ASSERT_EQ(run({"--input", larger.string(), "--output", least.string(), "--format", "glb", "--max-vertices", smallest})
                  .status, 0);
    // The smallest budget must change the mesh; equal files would mean that the option had no
    // effect between the two runs.
    EXPECT_NE(contracts::read_file(least), contracts::read_file(output));
}

TEST_F(ExportCommand, PublishesATilesetDirectoryWhole) {
    const fs::path output = scratch_ / "new" / "tiles", again = scratch_ / "again";
    const test_support::ProcessResult result =
        run({"--input", package().string(), "--output", output.string(), "--format", "3dtiles"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // A world within one leaf: the root alone, at full resolution.
    std::uint64_t bytes = 0;
    // Collected relative to the output, so the same names can be looked up in the second export,
    // while the sizes are summed for the byte count in the printed line.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(output))
        if (entry.is_regular_file()) {
            files.push_back(fs::relative(entry.path(), output).string());
            bytes += entry.file_size();
        }
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"content/0/0/0.glb", "tileset.json"}));
    // Here the world is one grid of 11 by 5 vertices, so 55 and not the 65 of the glb, where the
    // borders of the strip are counted twice.
    EXPECT_EQ(result.out, "Wrote " + output.string() + " (3dtiles, 1 tiles in 1 levels, 55 vertices; geometric error 0 m " +
                              "at the root; " + std::to_string(bytes) + " bytes).\n");
    // The parent holds the finished directory alone: a stage left beside it would show up in this
    // list.
    EXPECT_EQ(test_support::entry_names(scratch_ / "new"), (std::vector<std::string>{"tiles"}));
    // The same package gives the same bytes; an existing directory is refused.
    ASSERT_EQ(run({"--input", package().string(), "--output", again.string(), "--format", "3dtiles"}).status, 0);
    for (const std::string& file : files) EXPECT_EQ(contracts::read_file(output / file), contracts::read_file(again / file));
    const test_support::ProcessResult taken =
        run({"--input", package().string(), "--output", output.string(), "--format", "3dtiles"});
    EXPECT_EQ(taken.status, 1);
    EXPECT_EQ(taken.err, "error: Output already exists: " + output.string() + "\n");

    // Cancelled as the stage is flushed, a flush that fails, a tile too large for the file
    // size limit: nothing is left, not even the parent directory the export made.
    struct Case {
        std::vector<std::string> environment;
        // Zero means that the run has no limit.
        std::uint64_t file_size_bytes;
        int status;
    };
    // The first case raises signal 2, SIGINT, during the flush and expects the status of a
    // cancelled run. The last needs no fault library, because the 1000-byte limit alone stops the
    // tile.
    const Case cases[] = {
        {{test_support::fault_library(), "VELDRANE_FAULT_RAISE=2@flush"}, 0, 130},
        {{test_support::fault_library(), "VELDRANE_FAULT_FLUSH=*.veldrane-stage"}, 0, 1},
        {{}, 1000, 1},
    };
    for (const Case& c : cases) {
        test_support::ProcessOptions options;
        options.environment = c.environment;
        options.file_size_bytes = c.file_size_bytes;
        // All cases use the same path, which works only because each failed run removes the parent
        // it made. One that stays behind also disturbs the cases after it.
        const fs::path failed = scratch_ / "failed" / "tiles";
        const test_support::ProcessResult result = test_support::run_process(
            VELDRANE_EXPORT_BINARY, {"--input", package().string(), "--output", failed.string(), "--format", "3dtiles"},
            options);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_FALSE(fs::exists(scratch_ / "failed")) << result.err;
        // A file is named by the output's path, not the stage's.
        if (c.file_size_bytes != 0) {
            // The text is the system's for EFBIG, so the program has to survive going over the
            // limit and report it, instead of being ended by the signal SIGXFSZ.
            EXPECT_EQ(result.err, "error: File too large: " + (failed / "content/0/0/0.glb").string() + "\n");
        }
    }
}

TEST_F(ExportCommand, RefusesAnInvalidPackageWithTheValidatorsMessage) {
    const fs::path damaged = scratch_ / "damaged";
    // Damages a copy, because the package itself is shared by the whole suite.
    fs::copy(package(), damaged, fs::copy_options::recursive);
    std::string boundaries = contracts::read_file(damaged / "boundaries.json");
    // A space before the last character leaves the JSON with the same meaning and changes only its
    // bytes, so nothing but the digest can give the damage away.
    boundaries.insert(boundaries.size() - 1, " ");
    contracts::write_file(damaged / "boundaries.json", boundaries);
    // Stays empty if the validator accepts the package, and the assertion after the catch then
    // stops the test before any export is run.
    std::string message;
    try {
        validation::validate_world(damaged);
    } catch (const contracts::CompilerError& error) {
        message = error.message();
    }
    ASSERT_EQ(message, "SHA-256 mismatch: boundaries.json");

    // Made beforehand, so that an empty listing afterwards shows that neither the output nor a
    // stage was left in it.
    fs::create_directory(scratch_ / "out");
    for (const std::string format : {"glb", "layers"}) {
        const test_support::ProcessResult result =
            run({"--input", damaged.string(), "--output", (scratch_ / "out" / "world").string(), "--format", format});
        EXPECT_EQ(result.status, 1) << format;
        EXPECT_EQ(result.err, "error: " + message + "\n") << format;
        EXPECT_EQ(result.out, "") << format;
        EXPECT_TRUE(test_support::entry_names(scratch_ / "out").empty()) << format;
    }
}

TEST_F(ExportCommand, RefusesExistingOutputsAndBadArguments) {
    const fs::path taken = scratch_ / "taken.glb";
    contracts::write_file(taken, "mine");
    // The link's target does not exist, so a check that follows links would take the path for
    // free. It must be refused like a file or a directory.
    fs::create_symlink(scratch_ / "nowhere.glb", scratch_ / "dangling.glb");
    for (const fs::path& output : {taken, scratch_ / "dangling.glb", scratch_.path()}) {
        const test_support::ProcessResult result =
            run({"--input", package().string(), "--output", output.string(), "--format", "glb"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "error: Output already exists: " + output.string() + "\n");
    }
    // The refusal must come before anything is opened for writing, or the user's file would be
    // emptied.
    EXPECT_EQ(contracts::read_file(taken), "mine");

    const std::string in = package().string(), out = (scratch_ / "new.glb").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string line;  // the last line on standard error
    };
    const std::string usage = "veldrane-export: error: ";
    // Each case breaks one rule of the command line: required, repeated, unknown, empty or
    // unreadable arguments. The format list in the messages is exact and ordered, so a new format
    // has to be added in both places.
    const std::vector<Case> cases{
        {{}, 2, usage + "the following arguments are required: --input, --output, --format"},
        {{"--input", in, "--output", out}, 2, usage + "the following arguments are required: --format"},
        {{"--input", in, "--output", out, "--format", "obj"}, 2,
         usage + "argument --format: invalid choice: 'obj' (choose from glb, png16, tiff32, html, 3dtiles, layers, unreal, unity)"},
        {{"--input", in, "--output", out, "--format", ""}, 2,
         usage + "argument --format: invalid choice: '' (choose from glb, png16, tiff32, html, 3dtiles, layers, unreal, unity)"},
        {{"--input", in, "--output", out, "--format"}, 2, usage + "argument --format: expected one value"},
        {{"--input", in, "--output", out, "--format", "glb", "--format", "glb"}, 2,
         usage + "argument --format: given more than once"},
        {{"--input", in, "--output", out, "--format", "glb", "extra"}, 2, usage + "unrecognized argument: extra"},
        {{"--input", in, "--output", out, "--width", "5"}, 2, usage + "unrecognized argument: --width"},
        {{"--input=", "--output", out, "--format", "glb"}, 2,
         usage + "argument --input: expected one path, got an empty value"},
        {{"--input", in, "--output", out, "--format", "glb", "--max-vertices", "3"}, 2,
         usage + "argument --max-vertices: expected a whole number of at least 4"},
        {{"--input", in, "--output", out, "--format", "glb", "--max-vertices", "many"}, 2,
         usage + "argument --max-vertices: expected a whole number of at least 4"},
        {{"--input", in, "--output", out + "/", "--format", "glb"}, 2,
         usage + "argument --output: expected the path of a new file, got a directory: " + out + "/"},
    };
    for (const Case& c : cases) {
        const test_support::ProcessResult result = run(c.args);
        EXPECT_EQ(result.status, c.status) << c.line;
        // Guards the subtraction in the next line: the sizes are unsigned, so a shorter output
        // would wrap round to a huge position and make substr throw.
        ASSERT_GE(result.err.size(), c.line.size() + 1);
        EXPECT_EQ(result.err.substr(result.err.size() - c.line.size() - 1), c.line + "\n");
        if (c.status == 2) {
            // Searching backwards from position 0 can match only at the start, so this is a test
            // for a prefix.
            EXPECT_EQ(result.err.rfind("usage: veldrane-export ", 0), 0u) << result.err;
        }
        EXPECT_EQ(result.out, "");
    }
    EXPECT_FALSE(fs::exists(out));
    // Only the two entries made above remain, so none of the rejected command lines has created an
    // output or a stage.
    EXPECT_EQ(test_support::entry_names(scratch_.path()), (std::vector<std::string>{"dangling.glb", "taken.glb"}));

    // Asking for help wins over the required arguments that this command line does not give.
    const test_support::ProcessResult help = run({"--input", in, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--format FORMAT"), std::string::npos);
    EXPECT_EQ(run({"--version"}).out, "1.1.0\n");
}

// One road of 40,000 points zigzagging across a 256 m world at 1 m would be draped to about
// 20 million points (a ribbon of 1.2 GB in a glb): both formats that drape refuse it from its
// points, in one line, before they allocate for it, and leave nothing behind.
TEST_F(ExportCommand, RefusesLinesBeyondTheDrapingLimit) {
    test_support::WorldOptions options;
    // Replaces the points of the first road before the package is compiled, so the compiled
    // package carries the long line like any other.
    options.amend = [](test_support::BundleFixture& bundle, int, int) {
        JsonArray points;
        constexpr int POINTS = 40'000;
        // Odd and even points lie on opposite sides of the world, so each step is about 255 m long
        // while y moves on by 255 / 40,000, about 0.006 m. Both coordinates stay within 0.5 and
        // 255.5, inside the world's 256 m.
        for (int k = 0; k < POINTS; ++k)
            points.push_back(JsonArray{Json(k % 2 == 0 ? 0.5 : 255.5), Json(0.5 + 255.0 * k / POINTS)});
        bundle.runtime.at("roads").as_array().front().as_object().set("points", std::move(points));
    };
    const fs::path package = testing::compile_world_package(scratch_ / "sources", 1, 1, 257, 257, 1.0, 2, options);
    test_support::ProcessOptions limits;
    // The limit is 1 GiB, below the 1.2 GB that the ribbon would take, so a run that began to
    // drape the line would fail with something other than the refusal expected.
    if (!UNDER_SANITIZER) limits.address_space_bytes = ADDRESS_SPACE_BYTES;  // the sanitizer's shadow needs terabytes
    // The limit in the text is 2 to the power 24. The count is captured and not fixed, because it
    // depends on how the line meets the grid.
    const std::regex refusal("error: The roads and hedgerows would be draped to ([0-9]+) points, more than the "
                             "export's limit of 16777216\n");
    for (const char* format : {"glb", "html"}) {
        SCOPED_TRACE(format);
        const fs::path output = scratch_ / "out" / (std::string("world.") + format);
        const test_support::ProcessResult result = test_support::run_process(
            VELDRANE_EXPORT_BINARY, {"--input", package.string(), "--output", output.string(), "--format", format}, limits);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        std::smatch match;
        // regex_match has to cover the whole of standard error, so a second line would fail here
        // as well.
        ASSERT_TRUE(std::regex_match(result.err, match, refusal)) << result.err;
        EXPECT_GT(std::stoull(match[1].str()), 19'000'000u);
        EXPECT_FALSE(fs::exists(scratch_ / "out"));  // not even the parent it would have made
    }
}

// A package may hold any finite height; the exports write 32-bit floats and refuse heights
// that they cannot carry with one line, in every format, instead of writing infinities or
// aborting.
TEST_F(ExportCommand, RefusesHeightsBeyondWhatItsFilesCanCarry) {
    test_support::WorldOptions options;
    // No vegetation either, since its elevations would belong to the terrain that amend replaces.
    options.bundle.vegetation = false;
    options.amend = [](test_support::BundleFixture& bundle, int, int) {
        test_support::TerrainShape shape;
        // A double holds 1e39, but the largest 32-bit float is about 3.4e38, so a plain conversion
        // would give infinity. The package stays valid and only the export can refuse it.
        shape.minimum_elevation_m = -1e39;
        shape.maximum_elevation_m = 1e39;
        shape.sea_level_m = shape.lowland_reference_elevation_m = 0.0;
        bundle.metadata = test_support::terrain_metadata(shape);
        // Empties each array in the runtime data and keeps the members that are not arrays, so the
        // document retains its shape.
        for (auto& [collection, items] : bundle.runtime.as_object())
            if (items.is_array()) items = contracts::JsonArray{};  // their elevations follow other terrain
    };
    const fs::path package = testing::compile_world_package(scratch_ / "sources", 1, 2, 5, 5, 2.0, 2, options);
    for (const char* format : {"glb", "png16", "tiff32", "html"}) {
        SCOPED_TRACE(format);
        const fs::path output = scratch_ / (std::string("world.") + format);
        const test_support::ProcessResult result =
            run({"--input", package.string(), "--output", output.string(), "--format", format});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        // Both sources are affected, yet one line is expected, and it names only the first.
        EXPECT_EQ(result.err, "error: Terrain heights beyond 1e+38 m in magnitude cannot be exported: map-0-0\n");
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST_F(ExportCommand, WritesTheLayersFolderWholeAndTheSameEachTime) {
    // One output lies in a directory still to be made and the other in one that exists, so both
    // ways of preparing the parent are used.
    const fs::path first = scratch_ / "new" / "layers", second = scratch_ / "again";
    const test_support::ProcessResult result =
        run({"--input", package().string(), "--output", first.string(), "--format", "layers"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Two 5 by 5 sources 2 cells apart: 11 by 5 vertices; the fixture's scenery has one kind.
    EXPECT_EQ(result.out, "Wrote " + first.string() + " (layers, 11 x 5 vertices at spacing 2.0 m; 6 layers in 2 splat "
                                                      "packs, 14 files).\n");
    // Gives the options in another order and in the form with an equals sign, which must change
    // nothing in the result.
    ASSERT_EQ(run({"--format=layers", "--output=" + second.string(), "--input=" + package().string()}).status, 0);
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(first))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), first).string());
    EXPECT_EQ(files.size(), 14u);
    for (const std::string& file : files) EXPECT_EQ(contracts::read_file(first / file), contracts::read_file(second / file)) << file;
    // The folder gets the mode of a new directory, not the stage's private one.
    EXPECT_EQ(fs::status(first).permissions() & fs::perms::others_read, fs::perms::others_read);
    EXPECT_EQ(test_support::entry_names(scratch_.path()), (std::vector<std::string>{"again", "new"}));
}

TEST_F(ExportCommand, LayersRefuseAnExistingOutputInAnyForm) {
    fs::create_directory(scratch_ / "folder");
    contracts::write_file(scratch_ / "file", "mine");
    fs::create_symlink(scratch_ / "nowhere", scratch_ / "dangling");
    // A folder is refused even when it is empty. The dangling link matters because its target does
    // not exist, although the name itself is taken.
    for (const char* name : {"folder", "file", "dangling"}) {
        const fs::path output = scratch_ / name;
        const test_support::ProcessResult result =
            run({"--input", package().string(), "--output", output.string(), "--format", "layers"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "error: Output already exists: " + output.string() + "\n");
    }
    EXPECT_TRUE(test_support::entry_names(scratch_ / "folder").empty());
    // The three entries are the ones made above, so a refused run adds nothing beside them.
    EXPECT_EQ(test_support::entry_names(scratch_.path()), (std::vector<std::string>{"dangling", "file", "folder"}));
}

// The fault library raises a signal as the stage's flush begins or once the folder is renamed
// into place, fails the flush, or a file-size limit stops a file of the stage.
TEST_F(ExportCommand, LayersAppearWholeOrLeaveNothing) {
    struct Case {
        std::string name;
        std::vector<std::string> environment;
        std::uint64_t file_size_bytes;
        int status;
        std::string err;  // "{output}" stands for the output's path
    };
    // The rename is the point of no return: a signal before it cancels the run, while one after it
    // finds the folder complete and the run succeeds. Signals 2 and 15 both give 130, so this is
    // the one status for a cancelled run and not 128 plus the signal's number.
    const std::vector<Case> cases{
        {"an interrupt before the rename", {"VELDRANE_FAULT_RAISE=2@flush"}, 0, 130, "\nCancelled.\n"},
        {"a termination before the rename", {"VELDRANE_FAULT_RAISE=15@flush"}, 0, 130, "\nCancelled.\n"},
        {"an interrupt after the rename", {"VELDRANE_FAULT_RAISE=2@rename"}, 0, 0, ""},
        {"a flush that fails", {"VELDRANE_FAULT_FLUSH=*/.veldrane-stage-"}, 0, 1, "error: Input/output error: {output}\n"},
        {"a file-size limit", {}, 100, 1, "error: File too large: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path output = scratch_ / "made" / "layers";
        test_support::ProcessOptions how;
        how.environment = c.environment;
        // The library is added only for cases that name a fault; the file-size case runs without
        // it.
        if (!c.environment.empty()) how.environment.push_back(test_support::fault_library());
        how.file_size_bytes = c.file_size_bytes;
        const test_support::ProcessResult result = test_support::run_process(
            VELDRANE_EXPORT_BINARY, {"--input", package().string(), "--output", output.string(), "--format", "layers"}, how);
        EXPECT_EQ(result.status, c.status) << result.err;
        std::string err = c.err;
        // The length 8 is that of the placeholder "{output}". The path is known only here, since
        // it depends on the scratch directory.
        if (const std::size_t at = err.find("{output}"); at != std::string::npos) err.replace(at, 8, output.string());
        // Compares only as much as the case gives, so the file-size case can leave open which file
        // was stopped; FoldersNameAFileTheyCannotWriteUnderTheOutput checks that name.
        EXPECT_EQ(result.err.substr(0, err.size()), err);
        if (c.status == 0) {
            EXPECT_TRUE(fs::exists(output / "layers.json"));
            // Clears the successful export away, so that the check for an empty scratch directory
            // holds for this case too and the next one starts from nothing.
            fs::remove_all(scratch_ / "made");
        }
        // Nothing left: no stage, and no parent made for the output.
        EXPECT_TRUE(test_support::entry_names(scratch_.path()).empty());
    }
}

// The fault library renames the output's parent as the first file of the folder is written,
// and may put a link to another directory in its place: every later file and directory is
// still made in the stage that was opened, the run fails in one line naming the parent, and
// nothing is left in either place.
TEST_F(ExportCommand, FoldersStayInTheirStageWhenTheParentIsRenamedDuringTheRun) {
    const fs::path parent = scratch_ / "a", moved = scratch_ / "b", elsewhere = scratch_ / "c";
    for (const char* format : {"layers", "unreal", "unity", "3dtiles"}) {
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(std::string(format) + (linked ? ", replaced by a link" : ", renamed"));
            // Made anew in each pass, because the run moves the parent away and the end of the
            // loop removes all three directories.
            fs::create_directory(parent);
            fs::create_directory(elsewhere);
            test_support::ProcessOptions how;
            how.environment = {test_support::fault_library(),
                               "VELDRANE_FAULT_MOVE=" + parent.string() + ">" + moved.string()};
            if (linked) how.environment.push_back("VELDRANE_FAULT_MOVE_LINK=" + elsewhere.string());
            const test_support::ProcessResult result = test_support::run_process(
                VELDRANE_EXPORT_BINARY,
                {"--input", package().string(), "--output", (parent / "out").string(), "--format", format}, how);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "error: Output directory moved or replaced while writing: " + parent.string() + "\n");
            // Proves that the fault took place; without the move, the checks for empty directories
            // below would say nothing about it.
            ASSERT_TRUE(fs::is_directory(moved)) << "not moved";
            EXPECT_EQ(test_support::entry_names(moved), std::vector<std::string>{});
            EXPECT_EQ(test_support::entry_names(elsewhere), std::vector<std::string>{});
            // symlink_status looks at the link itself and not at its target. After a plain rename
            // nothing may stand at the parent's path, so the run must not have made it again.
            EXPECT_EQ(fs::exists(fs::symlink_status(parent)), linked);
            // remove_all deletes a link without following it and accepts a path that does not
            // exist, so one loop serves both variants.
            for (const fs::path& made : {parent, moved, elsewhere}) fs::remove_all(made);
        }
    }
}

// A file-size limit stops the first file of each folder: the line names it under the output
// path given, never under the hidden stage's name.
TEST_F(ExportCommand, FoldersNameAFileTheyCannotWriteUnderTheOutput) {
    struct Case {
        std::string format;
        std::string first_file;
    };
    // These are the files that each format writes first. A change in the order of writing would
    // make another file hit the limit and has to be followed here.
    const std::vector<Case> cases{
        {"layers", "heights.tif"}, {"unreal", "test-world_x0_y0.png"}, {"unity", "test-world_0_0.raw"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const fs::path output = scratch_ / "made" / c.format;
        test_support::ProcessOptions how;
        // Below the size of each first file listed above, so none of them can be completed.
        how.file_size_bytes = 100;
        const test_support::ProcessResult result = test_support::run_process(
            VELDRANE_EXPORT_BINARY, {"--input", package().string(), "--output", output.string(), "--format", c.format},
            how);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "error: File too large: " + (output / c.first_file).string() + "\n");
        // The parent "made" is the export's own work, so it has to go together with the stage.
        EXPECT_TRUE(test_support::entry_names(scratch_.path()).empty());
    }
}

TEST_F(ExportCommand, InterruptExitsWithCancelledAndLeavesNothing) {
    const std::string input = package().string();
    for (const char* format : {"glb", "3dtiles", "layers"}) {
        SCOPED_TRACE(format);
        const fs::path output = scratch_ / "new" / "cancelled";
        // In a child process: the interrupt flag, once raised, stays raised.
        const auto interrupted_run = [&] {
            // Has to come before the raise: by default SIGINT would kill the child, which would
            // then not exit with a code at all.
            contracts::install_interrupt_handler();
            // raise returns only after the handler has run, so the interrupt is already recorded
            // when launch begins. The outcome does not depend on timing.
            std::raise(SIGINT);
            std::vector<std::string> arguments{"veldrane-export", "--input", input, "--output", output.string(), "--format", format};
            std::vector<char*> argv;
            // The pointers refer into the strings of arguments, so that vector must not change or
            // go away before launch returns.
            for (std::string& argument : arguments) argv.push_back(argument.data());
            // Turns the value returned by launch into the child's exit code, which is what
            // EXPECT_EXIT examines.
            std::exit(launch(static_cast<int>(argv.size()), argv.data()));
        };
        EXPECT_EXIT(interrupted_run(), ::testing::ExitedWithCode(130), "\nCancelled.\n");
        // Checked in the parent process, which sees the same file system as the child: not even
        // the directory "new" may be there.
        EXPECT_TRUE(test_support::entry_names(scratch_.path()).empty());
    }
}

}  // namespace
}  // namespace veldrane::exporter
