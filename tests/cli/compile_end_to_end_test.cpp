// compile and validate through the real executable on small worlds: exit codes, exact
// console output, packages that validate, nothing left behind, byte-identical reruns.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>

#include "contracts/files.hpp"
#include "support/process_runner.hpp"
#include "support/scratch_directory.hpp"
#include "support/source_documents.hpp"
#include "support/world_fixture.hpp"

namespace veldrane::cli {
namespace {

namespace fs = std::filesystem;
using contracts::Json;
using contracts::JsonObject;
using test_support::ProcessResult;
using test_support::run_process;
using test_support::veldrane_binary;

ProcessResult compile(const fs::path& layout, const fs::path& output, const test_support::ProcessOptions& how = {}) {
    return run_process(veldrane_binary(), {"compile", "--layout", layout.string(), "--output", output.string()}, how);
}

ProcessResult validate(const fs::path& input) { return run_process(veldrane_binary(), {"validate", "--input", input.string()}); }

std::map<std::string, std::string> package_bytes(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).generic_string()] = contracts::read_file(entry.path());
    return files;
}

// Names in the directory other than the world's inputs: the outputs and any stage left over.
std::vector<std::string> leftovers(const fs::path& directory) {
    std::vector<std::string> names = test_support::entry_names(directory);
    std::erase(names, "in");
    return names;
}

test_support::WorldOptions world(int rows, int columns, int version = 1) {
    test_support::WorldOptions options;
    options.rows = rows;
    options.columns = columns;
    options.version = version;
    return options;
}

struct WorldCase {
    std::string name;
    test_support::WorldOptions options;
    std::string first_line;
};

TEST(CompileEndToEnd, SmallWorldsCompileValidateAndRepeatByteForByte) {
    WorldCase one{"1x1 version 1", world(1, 1), "Compiled 1 sources, 1 patches, 0 shared boundaries."};
    WorldCase pair{"1x2 integer spacing", world(1, 2), "Compiled 2 sources, 3 patches, 2 shared boundaries."};
    pair.options.amend = [](test_support::BundleFixture& bundle, int, int) {
        bundle.metadata.as_object().set("terrain_spacing_m", 2);
    };
    WorldCase square{"2x2 normalize", world(2, 2, 2), "Compiled 4 sources, 9 patches, 12 shared boundaries."};
    square.options.sea_level_policy = JsonObject{{"mode", "normalize"}, {"target_sea_level_m", 0}};
    square.options.amend = [](test_support::BundleFixture& bundle, int row, int column) {
        test_support::TerrainShape shape;
        shape.sea_level_m = 1.5 * row - 0.25 * column;
        bundle.metadata = test_support::terrain_metadata(shape);
    };
    WorldCase wide{"2x3", world(2, 3), "Compiled 6 sources, 15 patches, 22 shared boundaries."};

    for (const WorldCase& c : {one, pair, square, wide}) {
        SCOPED_TRACE(c.name);
        test_support::ScratchDirectory directory;
        const fs::path layout = test_support::write_world(directory / "in", c.options);
        const ProcessResult first = compile(layout, directory / "first");
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(first.err, "");
        EXPECT_EQ(first.out.substr(0, first.out.find('\n')), c.first_line);

        const ProcessResult checked = validate(directory / "first");
        ASSERT_EQ(checked.status, 0) << checked.err;
        // validate prints the compile's summary again, after its own verb.
        EXPECT_EQ("Compiled" + checked.out.substr(std::string("Validated").size()), first.out);
        EXPECT_EQ(validate(directory / "first" / "world.json").out, checked.out);

        const ProcessResult second = compile(layout, directory / "second");
        ASSERT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(second.out, first.out);
        EXPECT_EQ(package_bytes(directory / "first"), package_bytes(directory / "second"));
        EXPECT_EQ(leftovers(directory.path()), (std::vector<std::string>{"first", "second"}) ) << "a stage was left";
    }
}

TEST(CompileEndToEnd, NormalizeSummaryNamesTheCommonLevelAndEachOffset) {
    test_support::ScratchDirectory directory;
    test_support::WorldOptions options = world(1, 2, 2);
    options.sea_level_policy = JsonObject{{"mode", "normalize"}, {"target_sea_level_m", 0}};
    options.amend = [](test_support::BundleFixture& bundle, int, int column) {
        test_support::TerrainShape shape;
        shape.sea_level_m = column == 0 ? 0.0 : 2.5;
        bundle.metadata = test_support::terrain_metadata(shape);
    };
    const ProcessResult result = compile(test_support::write_world(directory / "in", options), directory / "out");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.substr(0, result.out.find("warning:")),
              "Compiled 2 sources, 3 patches, 2 shared boundaries.\n"
              "Common sea level: 0 m (including connectors).\n"
              "source r0c0: vertical offset +0 m\n"
              "source r0c1: vertical offset -2.5 m\n");
}

TEST(CompileEndToEnd, TransitionWidthMustBeWholeCellsAtLeastTwo) {
    struct Case {
        double spacing;
        Json width;
        bool accepted;
    };
    const Case cases[] = {
        {3.0, Json(100), false},                // 33.33 cells
        {50.0, Json(100), true},                // 2 cells
        {100.0, Json(100), false},              // 1 cell
        {2.0, Json(80.0000000002), true},       // 40 cells up to rounding
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spacing);
        test_support::ScratchDirectory directory;
        test_support::WorldOptions options = world(1, 2);
        options.bundle.shape.spacing_m = c.spacing;
        options.transition_width_m = c.width;
        const ProcessResult result = compile(test_support::write_world(directory / "in", options), directory / "out");
        if (c.accepted) {
            EXPECT_EQ(result.status, 0) << result.err;
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "error: Transition width must be a whole multiple of spacing, at least two cells wide\n");
        }
        EXPECT_EQ(fs::exists(directory / "out"), c.accepted);
    }
}

TEST(CompileEndToEnd, SecondRunAndDanglingLinkAreRefusedAsExistingOutputs) {
    test_support::ScratchDirectory directory;
    const fs::path layout = test_support::write_world(directory / "in", world(1, 1));
    ASSERT_EQ(compile(layout, directory / "out").status, 0);
    const ProcessResult again = compile(layout, directory / "out");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "error: Output already exists: " + (directory / "out").string() + "\n");

    fs::create_symlink(directory / "nowhere", directory / "link");
    const ProcessResult dangling = compile(layout, directory / "link");
    EXPECT_EQ(dangling.status, 1);
    EXPECT_EQ(dangling.err, "error: Output already exists: " + (directory / "link").string() + "\n");
    EXPECT_FALSE(fs::exists(directory / "nowhere"));
}

TEST(CompileEndToEnd, InterruptsCancelAndLeaveNothingBehind) {
    test_support::ScratchDirectory directory;
    test_support::WorldOptions options = world(2, 2, 2);
    options.bundle.shape.points_x = options.bundle.shape.points_z = 700;
    options.transition_width_m = 200;
    const fs::path layout = test_support::write_world(directory / "in", options);
    int cancelled = 0;
    for (const int signal : {SIGINT, SIGTERM}) {
        for (const int delay_ms : {120, 250, 500, 900}) {
            SCOPED_TRACE(std::to_string(signal) + " after " + std::to_string(delay_ms) + " ms");
            test_support::ProcessOptions how;
            how.signal = signal;
            how.signal_delay = std::chrono::milliseconds(delay_ms);
            const ProcessResult result = compile(layout, directory / "out", how);
            ASSERT_FALSE(result.timed_out);
            if (!result.out.empty()) {  // finished before the signal came
                fs::remove_all(directory / "out");
                continue;
            }
            // Came before the program had installed its handler: a slow start (a sanitizer's
            // runtime on a busy machine), nothing of the compilation begun.
            if (result.ended_by_signal) {
                EXPECT_EQ(leftovers(directory.path()), std::vector<std::string>{});
                continue;
            }
            ++cancelled;
            EXPECT_EQ(result.status, 130) << result.err;
            EXPECT_EQ(result.err, "\nCancelled.\n");
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(leftovers(directory.path()), std::vector<std::string>{});
        }
    }
    EXPECT_GE(cancelled, 4);
}

}  // namespace
}  // namespace veldrane::cli
