// compile and validate through the real executable on small worlds: exit codes, exact
// console output, packages that validate, nothing left behind, byte-identical reruns; and
// publication, by compile and by the preview alike: the mode of what is published, the
// rename as the point of no return, stages of killed compiles, and what happens after it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "contracts/files.hpp"
#include "contracts/work_directory.hpp"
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

// Checks nothing itself, so that callers can examine refusals and cancelled runs as well as
// successes.
ProcessResult compile(const fs::path& layout, const fs::path& output, const test_support::ProcessOptions& how = {}) {
    return run_process(veldrane_binary(), {"compile", "--layout", layout.string(), "--output", output.string()}, how);
}

// The input may be the package directory or the world.json inside it; both print the same summary.
ProcessResult validate(const fs::path& input, const test_support::ProcessOptions& how = {}) {
    return run_process(veldrane_binary(), {"validate", "--input", input.string()}, how);
}

// A program that publishes a new output: compile (a package) or the preview (a picture).
struct Publisher {
    std::string name;
    fs::path binary;
    std::vector<std::string> args;  // the output's path follows
    std::string success;            // how its success line begins
    std::string published;          // what its "Cannot write the summary" line says was done
};

// Compile from the layout, and the preview of the package.
std::vector<Publisher> publishers(const fs::path& layout, const fs::path& package) {
    // Each argument list ends with "--output" because publish() appends the path. The preview
    // reads the package, so a test has to compile one before it runs these programs.
    return {{"compile", veldrane_binary(), {"compile", "--layout", layout.string(), "--output"}, "Compiled ",
             "the package is published at "},
            {"preview", test_support::preview_binary(), {"--width", "16", "--input", package.string(), "--output"},
             "Wrote ", "the picture is published at "}};
}

ProcessResult publish(const Publisher& program, const fs::path& output, const test_support::ProcessOptions& how = {}) {
    // Works on a copy of the arguments, so that one Publisher can be run many times with a
    // different path or fault.
    std::vector<std::string> args = program.args;
    args.push_back(output.string());
    return run_process(program.binary, args, how);
}

// Each setting is a NAME=value entry of the child's environment. They reach only the process
// started with these options, and the test itself runs without faults.
test_support::ProcessOptions with_faults(std::vector<std::string> settings) {
    test_support::ProcessOptions how;
    how.environment = std::move(settings);
    how.environment.push_back(test_support::fault_library());
    return how;
}

// Keys are paths relative to the root, so packages in different directories compare equal when
// their files do. Only regular files are collected: an empty directory in one package would go
// unnoticed.
std::map<std::string, std::string> package_bytes(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).generic_string()] = contracts::read_file(entry.path());
    return files;
}

// Names in the directory other than the world's inputs: the outputs and any stage left over.
std::vector<std::string> leftovers(const fs::path& directory) {
    // Tests compare the result with lists written in byte order, where names starting with a dot
    // come before letters and "Live01" comes before "short".
    std::vector<std::string> names = test_support::entry_names(directory);
    std::erase(names, "in");
    return names;
}

// Both tests that set a sea level policy ask for version 2; the version 1 worlds here have none.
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
    // The expected counts follow from a grid of 2 * rows - 1 by 2 * columns - 1 patches, the
    // sources with connectors between them. For 2x3 that is 3 x 5 = 15 patches, and neighbours
    // share 3 * 4 + 5 * 2 = 22 boundaries. A 1x1 world has one patch and no boundary.
    WorldCase one{"1x1 version 1", world(1, 1), "Compiled 1 sources, 1 patches, 0 shared boundaries."};
    WorldCase pair{"1x2 integer spacing", world(1, 2), "Compiled 2 sources, 3 patches, 2 shared boundaries."};
    pair.options.amend = [](test_support::BundleFixture& bundle, int, int) {
        // Written as the integer 2, to show that a whole number is accepted for the spacing.
        bundle.metadata.as_object().set("terrain_spacing_m", 2);
    };
    WorldCase square{"2x2 normalize", world(2, 2, 2), "Compiled 4 sources, 9 patches, 12 shared boundaries."};
    square.options.sea_level_policy = JsonObject{{"mode", "normalize"}, {"target_sea_level_m", 0}};
    square.options.amend = [](test_support::BundleFixture& bundle, int row, int column) {
        test_support::TerrainShape shape;
        // Gives the four sources different levels: 0 and -0.25 in the first row, 1.5 and 1.25 in
        // the second, so no two of them need the same offset to reach the target.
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

        // The second run writes to another path, so equal bytes and equal console output also show
        // that neither depends on where the package is written.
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
        // The offset is the target minus the source's own level: 0 - 0 gives +0 for the first
        // source and 0 - 2.5 gives -2.5 for the second.
        shape.sea_level_m = column == 0 ? 0.0 : 2.5;
        bundle.metadata = test_support::terrain_metadata(shape);
    };
    const ProcessResult result = compile(test_support::write_world(directory / "in", options), directory / "out");
    ASSERT_EQ(result.status, 0) << result.err;
    // Warnings follow the summary on standard output and are cut off here. If there are none, find
    // returns npos and the whole output is compared.
    EXPECT_EQ(result.out.substr(0, result.out.find("warning:")),
              "Compiled 2 sources, 3 patches, 2 shared boundaries.\n"
              "Common sea level: 0 m (including connectors).\n"
              "source r0c0: vertical offset +0 m\n"
              "source r0c1: vertical offset -2.5 m\n");
}

TEST(CompileEndToEnd, TransitionWidthMustBeWholeCellsAtLeastTwo) {
    struct Case {
        double spacing;
        // Json, so that a case can give the width as an integer or as a real number.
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
        // The last case divides to 40.0000000001 cells and is still accepted, so the check for
        // whole cells has a tolerance. An exact comparison would refuse widths that differ only by
        // rounding.
        options.transition_width_m = c.width;
        const ProcessResult result = compile(test_support::write_world(directory / "in", options), directory / "out");
        if (c.accepted) {
            EXPECT_EQ(result.status, 0) << result.err;
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "error: Transition width must be a whole multiple of spacing, at least two cells wide\n");
        }
        // A refused layout must not leave even an empty output directory.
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

    // The link's target does not exist, so a check that follows links would find the path free.
    // The link itself has to count as an existing output.
    fs::create_symlink(directory / "nowhere", directory / "link");
    const ProcessResult dangling = compile(layout, directory / "link");
    EXPECT_EQ(dangling.status, 1);
    EXPECT_EQ(dangling.err, "error: Output already exists: " + (directory / "link").string() + "\n");
    // Nothing may be created through the link either.
    EXPECT_FALSE(fs::exists(directory / "nowhere"));
}

// The fault library raises the signal the first time the compile reaches one of its progress
// points, so every stage of the work is interrupted in every run, whatever the machine's speed.
TEST(CompileEndToEnd, InterruptsAtEveryStageCancelAndLeaveNothingBehind) {
    test_support::ScratchDirectory directory;
    test_support::WorldOptions options = world(2, 2, 2);
    options.bundle.shape.points_x = options.bundle.shape.points_z = 40;
    const fs::path layout = test_support::write_world(directory / "in", options);
    const char* const stages[] = {"loading bundle",   "translating source", "building patches", "writing heightfield",
                                  "compiling scenery", "writing boundaries", "validating file",  "flush"};
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const char* stage : stages) {
            SCOPED_TRACE(std::to_string(signal) + " at " + stage);
            const ProcessResult result = compile(
                layout, directory / "out", with_faults({"VELDRANE_FAULT_RAISE=" + std::to_string(signal) + "@" + stage}));
            ASSERT_FALSE(result.timed_out);
            EXPECT_EQ(result.status, 130) << result.err;
            // A hang-up means the terminal is gone: nothing is printed to it.
            EXPECT_EQ(result.err, signal == SIGHUP ? "" : "\nCancelled.\n");
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(leftovers(directory.path()), std::vector<std::string>{});
        }
    }
}

TEST(CompileEndToEnd, ThePackageGetsTheModeOfANewDirectory) {
    test_support::ScratchDirectory directory;
    const fs::path layout = test_support::write_world(directory / "in", world(1, 1));
    // With 022 directories become 0755 and files 0644; with 077 they become 0700 and 0600. Only
    // the first mask can show that the private mode of the stage was widened, since 0700 is also
    // the correct result for the second.
    for (const int mask : {022, 077}) {
        SCOPED_TRACE(mask);
        // The mask is printed in decimal, so the outputs are named out18 and out63. They need
        // different names because both stay in the directory.
        const fs::path output = directory / ("out" + std::to_string(mask));
        test_support::ProcessOptions how;
        how.umask = mask;
        ASSERT_EQ(compile(layout, output, how).status, 0);
        // The stage was private (0700) while incomplete; what is published is not.
        EXPECT_EQ(fs::status(output).permissions(), fs::perms(0777 & ~mask));
        EXPECT_EQ(fs::status(output / "terrain").permissions(), fs::perms(0777 & ~mask));
        EXPECT_EQ(fs::status(output / "world.json").permissions(), fs::perms(0666 & ~mask));
    }
}

// The fault library raises the signal as the first flush of publication begins (before the
// rename) or just after the rename has published the output.
TEST(CompileEndToEnd, AnInterruptBeforeThePublishingRenameCancelsAndOneAfterItChangesNothing) {
    test_support::ScratchDirectory directory;
    const fs::path layout = test_support::write_world(directory / "in", world(1, 1));
    // The package that the preview reads is kept under "in", which leftovers() leaves out, so it
    // does not appear among the outputs.
    ASSERT_EQ(compile(layout, directory / "in" / "pkg").status, 0);
    for (const Publisher& program : publishers(layout, directory / "in" / "pkg")) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            for (const std::string at : {"flush", "rename"}) {
                SCOPED_TRACE(program.name + ", signal " + std::to_string(signal) + " at " + at);
                const fs::path output = directory / "out";
                // The setting reads signal number, then the point: "2@flush" raises SIGINT at the
                // first flush.
                const ProcessResult result =
                    publish(program, output, with_faults({"VELDRANE_FAULT_RAISE=" + std::to_string(signal) + "@" + at}));
                if (at == "rename") {
                    // Once the rename is done the signal must not show at all: status 0, the usual
                    // success line and the output in place. Reporting a cancellation here would be
                    // untrue, because the output already exists.
                    EXPECT_EQ(result.status, 0) << result.err;
                    EXPECT_EQ(result.err, "");
                    EXPECT_EQ(result.out.rfind(program.success, 0), 0u) << result.out;
                    EXPECT_EQ(leftovers(directory.path()), std::vector<std::string>{"out"});
                    // Frees the path for the next run, which uses the same output name.
                    fs::remove_all(output);
                } else {
                    EXPECT_EQ(result.status, 130);
                    // A hang-up means the terminal is gone: nothing is printed to it.
                    EXPECT_EQ(result.err, signal == SIGHUP ? "" : "\nCancelled.\n");
                    EXPECT_EQ(result.out, "");
                    EXPECT_EQ(leftovers(directory.path()), std::vector<std::string>{});
                }
            }
        }
    }
}

// A work directory as a run that is alive has it: marked and locked (by this process, until
// the descriptor returned is closed).
int live_work_directory(const fs::path& path) {
    fs::create_directory(path);
    contracts::write_file(path / contracts::WORK_MARKER, "");
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(::flock(fd, LOCK_EX), 0);
    return fd;
}

// Each program's work directories: a compile's stages, the preview's new files.
std::string work_prefix(const Publisher& program) {
    return program.name == "compile" ? ".veldrane-stage-" : ".veldrane-new-";
}

// Killed before its rename, a run leaves its work directory; the next run into the same
// directory removes it, and nothing else: not a live one, not one just being made, not a
// user's directory with a name alike, not an output published under such a name.
TEST(CompileEndToEnd, WorkDirectoriesOfKilledRunsAreClearedAndNoOtherDirectory) {
    test_support::ScratchDirectory inputs;
    const fs::path layout = test_support::write_world(inputs / "in", world(1, 1));
    ASSERT_EQ(compile(layout, inputs / "pkg").status, 0);
    for (const Publisher& program : publishers(layout, inputs / "pkg")) {
        SCOPED_TRACE(program.name);
        test_support::ScratchDirectory directory;
        const std::string prefix = work_prefix(program);
        const ProcessResult killed = publish(program, directory / "killed", with_faults({"VELDRANE_FAULT_RAISE=9@flush"}));
        ASSERT_TRUE(killed.ended_by_signal);
        const std::vector<std::string> stale = test_support::entry_names(directory.path());
        ASSERT_EQ(stale.size(), 1u);
        EXPECT_EQ(stale[0].rfind(prefix, 0), 0u) << stale[0];

        const std::string published = prefix + "Pub001";
        const ProcessResult named_alike = publish(program, directory / published);
        ASSERT_EQ(named_alike.status, 0) << named_alike.err;
        if (program.name == "compile") {
            EXPECT_FALSE(fs::exists(directory / published / contracts::WORK_MARKER));
        }
        const int live = live_work_directory(directory / (prefix + "Live01"));
        std::vector<std::string> kept = {".out-stage-abcdef", ".veldrane-setup-Young1", prefix + "User01",
                                         prefix + "short"};
        for (const std::string& name : kept) fs::create_directory(directory / name);
        kept.push_back(prefix + "Live01");
        kept.push_back(published);

        const ProcessResult next = publish(program, directory / "next");
        ::close(live);
        EXPECT_EQ(next.status, 0) << next.err;
        kept.push_back("next");
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(test_support::entry_names(directory.path()), kept);
    }
}

// Where locks fail (ENOLCK from the fault library), a run cannot prove its work directory
// alive to others: it fails at once; and another's directory whose lock cannot be taken is
// never taken for dead.
TEST(CompileEndToEnd, AWorkDirectoryWhoseLockCannotBeTakenIsAnErrorAndNeverTakenForDead) {
    test_support::ScratchDirectory directory;
    const fs::path layout = test_support::write_world(directory / "in", world(1, 1));
    ASSERT_EQ(compile(layout, directory / "in" / "pkg").status, 0);
    for (const Publisher& program : publishers(layout, directory / "in" / "pkg")) {
        SCOPED_TRACE(program.name);
        const ProcessResult refused =
            publish(program, directory / "out", with_faults({"VELDRANE_FAULT_LOCK=/.veldrane-setup-"}));
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "error: No locks available: " + directory.path().string() + "\n");
        EXPECT_EQ(leftovers(directory.path()), std::vector<std::string>{});

        ASSERT_TRUE(publish(program, directory / "killed", with_faults({"VELDRANE_FAULT_RAISE=9@flush"})).ended_by_signal);
        const std::vector<std::string> stale = leftovers(directory.path());
        ASSERT_EQ(stale.size(), 1u);
        const ProcessResult next =
            publish(program, directory / "next", with_faults({"VELDRANE_FAULT_LOCK=/" + work_prefix(program)}));
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(leftovers(directory.path()), (std::vector<std::string>{stale[0], "next"}));
        fs::remove_all(directory / stale[0]);
        fs::remove_all(directory / "next");
    }
}

// An output in another run's stage would go with it when that run fails, or be published
// inside its package when it does not.
TEST(CompileEndToEnd, AnOutputInsideAStageIsRefused) {
    test_support::ScratchDirectory directory;
    const fs::path layout = test_support::write_world(directory / "in", world(1, 1));
    ASSERT_EQ(compile(layout, directory / "in" / "pkg").status, 0);
    const fs::path stage = directory / ".veldrane-stage-Live01";
    const int live = live_work_directory(stage);
    fs::create_directory(stage / "terrain");
    fs::create_symlink(stage / "terrain", directory / "link");
    const std::vector<std::string> staged = test_support::entry_names(stage);
    for (const Publisher& program : publishers(layout, directory / "in" / "pkg")) {
        for (const fs::path& output : {stage / "out", stage / "terrain" / "out", stage / "new" / "deeper" / "out",
                                       directory / "link" / "out"}) {
            SCOPED_TRACE(program.name + " " + output.string());
            const ProcessResult result = publish(program, output);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "error: Output is inside a staging directory: " + output.string() + "\n");
            EXPECT_EQ(test_support::entry_names(stage), staged);
            EXPECT_EQ(test_support::entry_names(stage / "terrain"), std::vector<std::string>{});
        }
    }
    ::close(live);
}

// The fault library renames the output's parent as the first file of the stage (or the new
// file) is written, and may put a link to another directory in its place: every write stays
// in the directory that was opened, the run fails, and nothing is left anywhere.
TEST(CompileEndToEnd, AParentRenamedDuringTheRunLeadsNoWriteElsewhereAndLeavesNothing) {
    test_support::ScratchDirectory directory;
    const fs::path layout = test_support::write_world(directory / "in", world(1, 1));
    ASSERT_EQ(compile(layout, directory / "in" / "pkg").status, 0);
    const fs::path parent = directory / "a", moved = directory / "b", elsewhere = directory / "c";
    for (const Publisher& program : publishers(layout, directory / "in" / "pkg")) {
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(program.name + (linked ? ", replaced by a link" : ", renamed"));
            fs::create_directory(parent);
            fs::create_directory(elsewhere);
            std::vector<std::string> faults = {"VELDRANE_FAULT_MOVE=" + parent.string() + ">" + moved.string()};
            if (linked) faults.push_back("VELDRANE_FAULT_MOVE_LINK=" + elsewhere.string());
            const ProcessResult result = publish(program, parent / "out", with_faults(faults));
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "error: Output directory moved or replaced while writing: " + parent.string() + "\n");
            ASSERT_TRUE(fs::is_directory(moved)) << "not moved";
            EXPECT_EQ(test_support::entry_names(moved), std::vector<std::string>{});
            EXPECT_EQ(test_support::entry_names(elsewhere), std::vector<std::string>{});
            EXPECT_EQ(fs::exists(fs::symlink_status(parent)), linked);
            for (const fs::path& made : {parent, moved, elsewhere}) fs::remove_all(made);
        }
    }
}

// After the rename the output is in place: a failure to flush its entry or to print the
// summary still fails the command, with a line that says what was done.
TEST(CompileEndToEnd, AFailureAfterPublicationSaysThatTheOutputIsInPlace) {
    test_support::ScratchDirectory directory;
    const fs::path layout = test_support::write_world(directory / "in", world(1, 1));
    ASSERT_EQ(compile(layout, directory / "in" / "pkg").status, 0);
    for (const Publisher& program : publishers(layout, directory / "in" / "pkg")) {
        const fs::path output = directory / "out";
        test_support::ProcessOptions full;
        full.standard_output = "/dev/full";
        struct Case {
            std::string label;
            test_support::ProcessOptions how;
            std::string err;
        };
        const Case cases[] = {
            {"flush of the directory fails", with_faults({"VELDRANE_FAULT_FLUSH=" + fs::canonical(directory.path()).string()}),
             "error: Published " + output.string() + ", but its directory entry could not be flushed to disk: "
             "Input/output error\n"},
            {"standard output is full", full,
             "error: Cannot write the summary: No space left on device; " + program.published + output.string() + "\n"},
            // `... | head -1` once head has ended: a broken pipe, not death by SIGPIPE.
            {"standard output's reader has gone", with_faults({"VELDRANE_FAULT_STDOUT=broken-pipe"}),
             "error: Cannot write the summary: Broken pipe; " + program.published + output.string() + "\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(program.name + ": " + c.label);
            const ProcessResult result = publish(program, output, c.how);
            EXPECT_FALSE(result.ended_by_signal);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, c.err);
            EXPECT_EQ(leftovers(directory.path()), std::vector<std::string>{"out"});
            fs::remove_all(output);
        }
    }
    test_support::ProcessOptions full;
    full.standard_output = "/dev/full";
    const ProcessResult checked = validate(directory / "in" / "pkg", full);
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.err, "error: Cannot write the summary: No space left on device\n");
    const ProcessResult piped = validate(directory / "in" / "pkg", with_faults({"VELDRANE_FAULT_STDOUT=broken-pipe"}));
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "error: Cannot write the summary: Broken pipe\n");
}

}  // namespace
}  // namespace veldrane::cli
