/*
 * Tests the command line inside the test process, with string streams in place of the console.
 * Calls through run() cover argument parsing, help and complete commands. Calls to run_command
 * pass a function that throws, which shows how each kind of exception becomes an error line or is
 * left to the caller. Exit status 2 stands for a usage error and 1 for a command that failed.
 */
#include "cli/main.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "compiler/stage_hook.hpp"
#include "contracts/error.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/schema_catalog.hpp"
#include "support/scratch_directory.hpp"
#include "support/world_fixture.hpp"

namespace veldrane::cli {
namespace {

namespace fs = std::filesystem;
using contracts::Json;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// The main called here is the one in this namespace, which takes its arguments without the program
// name and writes to the given streams.
Outcome run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = main(args, out, err);
    return {status, out.str(), err.str()};
}

TEST(CommandLine, UsageErrorsExitTwoBeforeAnyFileIsTouched) {
    // The process id keeps test processes that run at the same time from sharing the path. It is
    // not created here, so its absence at the end shows that no usage error touched it.
    const fs::path output = fs::temp_directory_path() / ("veldrane-usage-" + std::to_string(::getpid()));
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "a command is required"},
        {{"frobnicate"}, "invalid command 'frobnicate'"},
        {{"--bogus"}, "unrecognized argument: --bogus"},
        {{"compile"}, "the following arguments are required: --layout, --output"},
        {{"compile", "--layout", "missing.json"}, "the following arguments are required: --output"},
        {{"compile", "--output", output.string()}, "the following arguments are required: --layout"},
        {{"compile", "--layout"}, "argument --layout: expected one path"},
        {{"compile", "--layout", "--output", output.string()}, "argument --layout: expected one path"},
        {{"compile", "--layout", "a", "--output", output.string(), "extra"}, "unrecognized argument: extra"},
        {{"compile", "--layout", "a", "--layout", "b", "--output", output.string()}, "given more than once"},
        {{"compile", "--input", "x", "--layout", "a", "--output", output.string()}, "unrecognized argument: --input"},
        {{"validate"}, "the following arguments are required: --input"},
        {{"validate", "--input", "x", "--version"}, "unrecognized argument: --version"},
        {{"validate", "--input", "x", "compile"}, "unrecognized argument: compile"},
    };
    for (const auto& [args, reason] : cases) {
        const Outcome result = run(args);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_EQ(result.out, "");
        // Searching backwards from position 0 can match at the start only, so this checks that the
        // usage text comes first.
        EXPECT_EQ(result.err.rfind("usage: veldrane", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
    }
    // symlink_status does not follow links, so even a dangling link at this path would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(output)));
}

TEST(CommandLine, HelpAndVersionPrintOnStandardOutput) {
    EXPECT_EQ(run({"--version"}).out, "1.1.0\n");
    EXPECT_EQ(run({"--version"}).status, 0);

    // The last list pairs an unknown option with -h: a request for help wins over the usage error.
    for (const auto& args : {std::vector<std::string>{"--help"}, {"-h"}, {"--bogus", "-h"}}) {
        const Outcome help = run(args);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        for (const char* text : {"Compile engine-neutral terrain worlds from Orrelby viewer ZIPs.",
                                 "Compile a layout into a new output directory",
                                 "Validate a compiled directory or world.json", "./veldrane"})
            EXPECT_NE(help.out.find(text), std::string::npos) << text;
    }

    // The required --output is missing, yet help is printed with status 0, so help comes before
    // the check for required arguments.
    const Outcome compile_help = run({"compile", "--layout", "a", "-h"});
    EXPECT_EQ(compile_help.status, 0);
    for (const char* text :
         {"--layout LAYOUT", "--output OUTPUT",
          "Layout v1/v2 JSON; ZIP paths are relative to this file; common sea level uses v2 sea_level_policy",
          "New output directory; existing paths are refused"})
        EXPECT_NE(compile_help.out.find(text), std::string::npos) << text;
    EXPECT_NE(run({"validate", "--help"}).out.find("--input INPUT"), std::string::npos);
}

TEST(CommandLine, PassesPathsOnAndReportsTheErrorLine) {
    // mkdtemp writes the chosen name into its argument, so this has to be a modifiable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/veldrane-cli-XXXXXX";
    const fs::path taken = ::mkdtemp(pattern);
    // The separate and the joined spelling of an option must lead to the same result. The layout
    // does not exist either, so the error also shows that the output is checked first.
    for (const auto& args : {std::vector<std::string>{"compile", "--layout", "missing.json", "--output", taken.string()},
                             {"compile", "--layout=missing.json", "--output=" + taken.string()}}) {
        const Outcome result = run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "error: Output already exists: " + taken.string() + "\n");
    }
    // remove refuses a directory that is not empty and would throw here, so it also shows that the
    // runs wrote nothing into it.
    fs::remove(taken);
}

TEST(CommandLine, PrintsOneLineForEachErrorTheUserCanActOn) {
    using Thrower = std::function<Json()>;
    // Each entry gives the command, a function that throws, and the exact line expected. The
    // command matters for memory errors, whose text names the activity; std::bad_array_new_length
    // derives from std::bad_alloc and gets the same line.
    const std::vector<std::tuple<Command, Thrower, std::string>> cases = {
        {Command::compile, []() -> Json { throw contracts::CompilerError("Bundle a: missing member"); },
         "error: Bundle a: missing member\n"},
        {Command::compile,
         []() -> Json {
             // The line consists of the system's reason and the path. The text "cannot open"
             // passed to the exception is left out.
             throw fs::filesystem_error("cannot open", fs::path("/data/world.json"),
                                        std::make_error_code(std::errc::no_such_file_or_directory));
         },
         "error: No such file or directory: /data/world.json\n"},
        {Command::compile,
         []() -> Json {
             // The exception carries two paths, and the line names the first one, here the source
             // of the rename.
             throw fs::filesystem_error("cannot rename", fs::path("/a b/.stage"), fs::path("/a b/out"),
                                        std::make_error_code(std::errc::permission_denied));
         },
         "error: Permission denied: /a b/.stage\n"},
        {Command::compile, []() -> Json { throw std::system_error(EIO, std::generic_category(), "Cannot read"); },
         "error: Cannot read: Input/output error\n"},
        {Command::compile, []() -> Json { throw std::overflow_error("Integer overflow"); }, "error: Integer overflow\n"},
        {Command::compile, []() -> Json { throw std::bad_alloc(); }, "error: Out of memory while compiling\n"},
        {Command::validate, []() -> Json { throw std::bad_alloc(); }, "error: Out of memory while validating\n"},
        {Command::validate, []() -> Json { throw std::bad_array_new_length(); }, "error: Out of memory while validating\n"},
        // Text from paths and documents stays on its one line and never reaches the terminal raw.
        {Command::compile, []() -> Json { throw contracts::CompilerError("Bundle does not exist: /w/a\nb\r\x1b[31m.zip"); },
         "error: Bundle does not exist: /w/a\\nb\\r\\x1b[31m.zip\n"},
        {Command::validate,
         []() -> Json {
             throw fs::filesystem_error("cannot open", fs::path("/w/\x9b" "2J\xc2\x9b" "2J"),
                                        std::make_error_code(std::errc::no_such_file_or_directory));
         },
         "error: No such file or directory: /w/\\x9b2J\\u009b2J\n"},
    };
    for (const auto& [which, command, line] : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(run_command(which, command, out, err), 1);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), line);
    }
}

TEST(CommandLine, UsageErrorsShowTheArgumentsControlsVisibly) {
    const Outcome result = run({"compile", "--layout", "a", "--output", "b", "x\ny\x1b[2J"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("unrecognized argument: x\\ny\\x1b[2J\n"), std::string::npos) << result.err;
    // Checks all of stderr, so the raw escape character may not slip in through the usage text
    // either.
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos);
}

// Memory that runs out once the package is staged: one line, and the stage is gone.
TEST(CommandLine, RunningOutOfMemoryInTheStageIsOneLineAndRemovesTheStage) {
    // The schemas are taken from the source tree, since this run happens inside the test program
    // and not in an installed executable.
    contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
    const test_support::ScratchDirectory scratch;
    const fs::path layout = test_support::write_world(scratch / "in", {});
    // The hook throws when the stage reaches "validating", so files have already been written and
    // there is a stage to remove.
    compiler::set_stage_hook([](std::string_view step, const fs::path&) {
        if (step == "validating") throw std::bad_alloc();
    });
    const Outcome result = run({"compile", "--layout", layout.string(), "--output", (scratch / "out").string()});
    // The hook is shared by the whole process, so it must be cleared before the next test compiles
    // anything.
    compiler::set_stage_hook({});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: Out of memory while compiling\n");
    EXPECT_EQ(test_support::entry_names(scratch.path()), std::vector<std::string>{"in"});
}

// run_command handles errors the user can act on and lets these two pass. A std::overflow_error is
// reported as a line in the table above, but a std::logic_error marks a fault in the program and
// must reach the caller.
TEST(CommandLine, LeavesInterruptsAndInternalFaultsToTheCaller) {
    std::ostringstream out, err;
    EXPECT_THROW(run_command(Command::compile, []() -> Json { throw contracts::Interrupted(); }, out, err),
                 contracts::Interrupted);
    EXPECT_THROW(run_command(Command::compile, []() -> Json { throw std::logic_error("broken invariant"); }, out, err),
                 std::logic_error);
    // Nothing may be printed before the exception leaves, so that the caller alone decides what
    // the user sees.
    EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace veldrane::cli
