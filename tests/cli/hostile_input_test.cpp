// Paths and files as a hostile user hands them to the real executables: devices, FIFOs and
// directories where documents are expected, NUL characters in paths, controls in text that
// ends up on the console, empty and overlong names; and an unlucky machine: resource limits,
// failing system calls, exhausted memory. Each run must end promptly with one plain line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "contracts/digest.hpp"
#include "contracts/files.hpp"
#include "contracts/json.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/json_writer.hpp"
#include "support/bundle_fixture.hpp"
#include "support/process_runner.hpp"
#include "support/scratch_directory.hpp"
#include "support/world_fixture.hpp"
#include "support/zip_writer.hpp"

namespace veldrane::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;
using test_support::ProcessResult;

// Address space for one run: ample for these inputs, and it stops a runaway read long before
// it troubles the machine.
constexpr std::uint64_t ADDRESS_SPACE_BYTES = std::uint64_t{1} << 30;

// g++ announces AddressSanitizer with a macro, clang through __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELDRANE_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VELDRANE_ADDRESS_SANITIZER)
constexpr bool UNDER_SANITIZER = true;
#else
constexpr bool UNDER_SANITIZER = false;
#endif
constexpr bool LIMITS_ADDRESS_SPACE = !UNDER_SANITIZER;  // the sanitizer's shadow memory needs terabytes

// Runs the executable; one that hangs is killed at the runner's deadline and reported.
ProcessResult execute(const std::vector<std::string>& args,
                      const fs::path& binary = test_support::veldrane_binary()) {
    test_support::ProcessOptions options;
    // Under the sanitizer the limit stays at the runner's default, so a test whose outcome depends
    // on it has to check LIMITS_ADDRESS_SPACE first.
    if (LIMITS_ADDRESS_SPACE) options.address_space_bytes = ADDRESS_SPACE_BYTES;
    return test_support::run_process(binary, args, options);
}

// Writes a layout with a single bundle, whose path goes in exactly as given. A relative path such
// as "a.zip" is expected to be looked up beside the layout, so the messages name it as
// {scratch}/a.zip.
void write_layout(const fs::path& path, const std::string& bundle_path) {
    const Json layout = JsonObject{{"schema_version", 1},
                                   {"name", "hostile"},
                                   {"bundles", JsonArray{test_support::bundle_entry(bundle_path)}}};
    test_support::write_bytes(path, contracts::json_bytes(layout));
}

struct Case {
    const char* label;
    std::function<std::vector<std::string>(const test_support::ScratchDirectory&)> setup;  // gives the arguments
    std::string err;  // the one stderr line, with "{scratch}" for the scratch directory
};

// Takes the text by value, so the table entry keeps its marker. With the scratch directory /tmp/x,
// "{scratch}/a.zip" becomes "/tmp/x/a.zip".
std::string with_scratch(std::string text, const fs::path& scratch) {
    const std::string marker = "{scratch}";
    // The search resumes behind the inserted path, so a scratch path that itself held the marker
    // could not keep the loop going. After inserting 6 characters at 0 it goes on at 6.
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + scratch.string().size()))
        text.replace(at, marker.size(), scratch.string());
    return text;
}

std::vector<std::string> compile_into(const fs::path& layout, const fs::path& output) {
    return {"compile", "--layout", layout.string(), "--output", output.string()};
}

// The output is a name the setups leave free, so a run that got as far as making it would show up
// in the directory listing compared afterwards.
std::vector<std::string> compile(const test_support::ScratchDirectory& scratch, const fs::path& layout) {
    return compile_into(layout, scratch / "out");
}

// A compiled one-source package in "pkg", its inputs in "in".
fs::path compiled_package(const test_support::ScratchDirectory& scratch) {
    const fs::path layout = test_support::write_world(scratch / "in", {});
    const ProcessResult result = execute(compile_into(layout, scratch / "pkg"));
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one. After a failed compilation the caller still gets the
    // path.
    EXPECT_EQ(result.status, 0) << result.err;
    return scratch / "pkg";
}

// Starts from a package that was really compiled, so the FIFO is the one thing wrong with it.
// Nothing writes to the FIFO, so a program that simply opened it for reading would block until the
// runner's deadline.
std::vector<std::string> validate_with_fifo(const test_support::ScratchDirectory& scratch, const std::string& file) {
    const fs::path package = compiled_package(scratch);
    fs::remove(package / file);
    EXPECT_EQ(::mkfifo((package / file).c_str(), 0600), 0);
    return {"validate", "--input", package.string()};
}

TEST(HostileInput, PathsAndFilesFromOutsideEndInOnePlainLine) {
    const std::vector<Case> cases = {
        {"/dev/zero as layout", [](const auto& s) { return compile(s, "/dev/zero"); },
         "error: Not a regular file: /dev/zero"},
        {"/dev/urandom as layout", [](const auto& s) { return compile(s, "/dev/urandom"); },
         "error: Not a regular file: /dev/urandom"},
        {"a link to /dev/zero as layout",
         [](const auto& s) {
             // The message has to name the link as it was given, not the device it leads to.
             fs::create_symlink("/dev/zero", s / "zero.json");
             return compile(s, s / "zero.json");
         },
         "error: Not a regular file: {scratch}/zero.json"},
        {"a FIFO as layout",
         [](const auto& s) {
             ::mkfifo((s / "layout.json").c_str(), 0600);
             return compile(s, s / "layout.json");
         },
         "error: Not a regular file: {scratch}/layout.json"},
        {"a directory as layout",
         [](const auto& s) {
             fs::create_directory(s / "layout.json");
             return compile(s, s / "layout.json");
         },
         "error: Is a directory: {scratch}/layout.json"},
        {"a FIFO as bundle",
         [](const auto& s) {
             ::mkfifo((s / "a.zip").c_str(), 0600);
             write_layout(s / "layout.json", "a.zip");
             return compile(s, s / "layout.json");
         },
         "error: Not a regular file: {scratch}/a.zip"},
        {"/dev/zero as bundle",
         [](const auto& s) {
             write_layout(s / "layout.json", "/dev/zero");
             return compile(s, s / "layout.json");
         },
         "error: Not a regular file: /dev/zero"},
        {"a directory as bundle",
         [](const auto& s) {
             fs::create_directory(s / "a.zip");
             write_layout(s / "layout.json", "a.zip");
             return compile(s, s / "layout.json");
         },
         "error: Is a directory: {scratch}/a.zip"},
        {"NUL in a relative bundle path",
         [](const auto& s) {
             // The part before the NUL names a valid bundle. A program that passed the path on as
             // a C string would open that bundle and succeed, so the case tells a cut path from a
             // whole one.
             test_support::valid_bundle().write(s / "good.zip");
             // The s suffix makes a std::string that keeps its length; an ordinary literal turned
             // into a string would end at the NUL.
             write_layout(s / "layout.json", "good.zip\0garbage"s);
             return compile(s, s / "layout.json");
         },
         "error: Bundle does not exist: {scratch}/good.zip\\x00garbage"},
        {"NUL in an absolute bundle path",
         [](const auto& s) {
             test_support::valid_bundle().write(s / "good.zip");
             write_layout(s / "layout.json", (s / "good.zip").string() + "\0/etc/passwd"s);
             return compile(s, s / "layout.json");
         },
         "error: Bundle does not exist: {scratch}/good.zip\\x00/etc/passwd"},
        {"/dev/zero as package", [](const auto&) { return std::vector<std::string>{"validate", "--input", "/dev/zero"}; },
         "error: Not a regular file: /dev/zero"},
        {"a FIFO as world descriptor", [](const auto& s) { return validate_with_fifo(s, "world.json"); },
         "error: Not a regular file: {scratch}/pkg/world.json"},
        {"a FIFO as referenced package document", [](const auto& s) { return validate_with_fifo(s, "boundaries.json"); },
         "error: Not a regular file: {scratch}/pkg/boundaries.json"},
        {"controls in a bundle path",
         [](const auto& s) {
             // Line feed, carriage return and escape must come out as visible \n, \r and \x1b,
             // while the printable rest "[31m" stays. The message then remains one line and cannot
             // colour the terminal.
             write_layout(s / "layout.json", "a\nb\rc\x1b[31m.zip");
             return compile(s, s / "layout.json");
         },
         "error: Bundle does not exist: {scratch}/a\\nb\\rc\\x1b[31m.zip"},
        {"controls in --output",
         [](const auto& s) {
             // The output exists beforehand so that its name gets into a message. No layout is
             // written here, yet the expected error is about the output, so that check has to come
             // before the layout is read.
             fs::create_directory(s / "out\n\r\x1b[31m");
             return std::vector<std::string>{"compile", "--layout", (s / "layout.json").string(), "--output",
                                             (s / "out\n\r\x1b[31m").string()};
         },
         "error: Output already exists: {scratch}/out\\n\\r\\x1b[31m"},
        {"controls in --layout",
         [](const auto& s) { return compile(s, s / "lay\nout\r\x1b[2J.json"); },
         "error: No such file or directory: {scratch}/lay\\nout\\r\\x1b[2J.json"},
        // Directories that cannot be made are named themselves, not the directory they were
        // to be made in, which exists.
        {"an output in a directory that takes none",
         [](const auto& s) {
             // The world is a valid one, so the run gets past its inputs and fails at the output.
             // Making a directory in /proc fails even for root, so the case does not depend on who
             // runs the tests.
             return std::vector<std::string>{"compile", "--layout", test_support::write_world(s / "in", {}).string(),
                                             "--output", "/proc/veldrane-output"};
         },
         "error: Cannot create a directory in /proc: No such file or directory"},
        {"an output whose parent cannot be made",
         [](const auto& s) {
             // Here the parent is missing too, and making it is the step that fails, so the
             // message names the parent and not the output below it.
             return std::vector<std::string>{"compile", "--layout", test_support::write_world(s / "in", {}).string(),
                                             "--output", "/proc/veldrane-parent/output"};
         },
         "error: Cannot create directory /proc/veldrane-parent: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const test_support::ScratchDirectory scratch;
        const std::vector<std::string> args = c.setup(scratch);
        // Taken after the setup, so the inputs count as present and a difference can come from the
        // run alone.
        const std::vector<std::string> before = test_support::entry_names(scratch.path());
        const ProcessResult outcome = execute(args);
        EXPECT_FALSE(outcome.timed_out);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        // The whole of stderr is compared, so a second line or a raw control character fails the
        // case as well.
        EXPECT_EQ(outcome.err, with_scratch(c.err, scratch.path()) + "\n");
        EXPECT_EQ(test_support::entry_names(scratch.path()), before);
    }
}

// Identifiers from bundle documents reach the console in warnings, after compile and validate.
TEST(HostileInput, ControlsInAScenerIdentifierAreShownInItsWarning) {
    const test_support::ScratchDirectory scratch;
    test_support::WorldOptions options;
    // Without a catalogue in the bundle the asset references stay unresolved, and the warnings for
    // them quote the identifiers.
    options.bundle.catalog = false;
    // The hook changes the first prefab instance alone; the second warning below is for a
    // reference to "oak" that it leaves as it was.
    options.amend = [](test_support::BundleFixture& bundle, int, int) {
        // The text holds a colour sequence, a line break and a sequence that sets the terminal's
        // title, so printing it raw would change the console and split the warning.
        bundle.runtime.at("prefab_instances").as_array()[0].as_object().set("asset_id", "cot\x1b[31mtage\r\n\x1b]0;x\x07");
    };
    const fs::path layout = test_support::write_world(scratch / "in", options);
    // The text common to both runs. It starts with a space because "Compiled" or "Validated" is
    // put in front, and its doubled backslashes are single ones in the output, so the escapes are
    // expected as visible text.
    const std::string warnings =
        " 1 sources, 1 patches, 0 shared boundaries.\n"
        "warning: map-0-0: triangle slope exceeds 45 degrees\n"
        "warning: r0c0: Unresolved asset reference: cot\\x1b[31mtage\\r\\n\\x1b]0;x\\x07\n"
        "warning: r0c0: Unresolved asset reference: oak\n";

    // The order matters: the first run makes the package that the second one validates.
    for (const auto& args : {compile_into(layout, scratch / "pkg"), {"validate", "--input", (scratch / "pkg").string()}}) {
        SCOPED_TRACE(args.front());
        const ProcessResult outcome = execute(args);
        EXPECT_FALSE(outcome.timed_out);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out, (args.front() == "compile" ? "Compiled" : "Validated") + warnings);
    }
}

// A private installation whose schema resource is a FIFO: the catalogue's reads are
// whole-file reads like any other.
TEST(HostileInput, AFifoAsSchemaResourceIsRefused) {
    // The executable looks for its schemas beside itself, so a copy in a directory of its own can
    // be given a broken one while the source tree stays untouched.
    const test_support::ScratchDirectory scratch;
    fs::create_directory(scratch / "install");
    fs::copy_file(VELDRANE_BINARY, scratch / "install" / "veldrane");
    fs::copy(VELDRANE_SOURCE_DIR "/schemas", scratch / "install" / "schemas", fs::copy_options::recursive);
    fs::remove(scratch / "install" / "schemas" / "layout-v1.schema.json");
    ASSERT_EQ(::mkfifo((scratch / "install" / "schemas" / "layout-v1.schema.json").c_str(), 0600), 0);
    // The bundle named here is not made: the schema has to fail before a missing bundle could be
    // reported.
    write_layout(scratch / "layout.json", "a.zip");

    const ProcessResult outcome = execute(compile(scratch, scratch / "layout.json"), scratch / "install" / "veldrane");
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "error: Not a regular file: " +
                               (fs::canonical(scratch / "install") / "schemas" / "layout-v1.schema.json").string() +
                               "\n");
}

// A layout too large for the memory the run may use ends in one line, not in an abort.
TEST(HostileInput, RunningOutOfMemoryIsAnError) {
    if (!LIMITS_ADDRESS_SPACE) GTEST_SKIP() << "the address space cannot be limited under the sanitizer";
    const test_support::ScratchDirectory scratch;
    test_support::write_bytes(scratch / "layout.json", "");
    // Two times 2^30 is 2,147,483,648 bytes, twice the address space of the run, so the text
    // cannot be held in memory whatever else the program uses.
    fs::resize_file(scratch / "layout.json", 2 * ADDRESS_SPACE_BYTES);  // sparse: costs no disk
    const std::vector<std::string> before = test_support::entry_names(scratch.path());

    const ProcessResult outcome = execute(compile(scratch, scratch / "layout.json"));
    EXPECT_FALSE(outcome.timed_out);
    // This status shows that the failed allocation was caught; an uncaught one would end the
    // program by a signal.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "error: Out of memory while compiling\n");
    EXPECT_EQ(test_support::entry_names(scratch.path()), before);
}

// A stage's random name shown as "{stage}", so that a line can be compared whole.
std::string with_stage_marked(const std::string& text) {
    // Static, so the expression is built once. Exactly six letters or digits are taken:
    // ".veldrane-stage-aB3xY9/world.json" becomes "{stage}/world.json". Text without a stage name
    // comes back as it was.
    static const std::regex STAGE("\\.veldrane-stage-[A-Za-z0-9]{6}");
    return std::regex_replace(text, STAGE, "{stage}");
}

std::vector<std::string> with_scratch(std::vector<std::string> args, const fs::path& scratch) {
    for (std::string& arg : args) arg = with_scratch(arg, scratch);
    return args;
}

// A larger world whose heightfield text outgrows the file-size limit that its bundle, read
// into a copy of its own, stays under.
constexpr std::uint64_t FILE_SIZE_LIMIT_BYTES = 256 << 10;
fs::path larger_world(const fs::path& directory) {
    test_support::WorldOptions options;
    // 200 by 200 is 40,000 points, which leaves about 6.5 bytes of text for each within the limit
    // of 262,144 bytes.
    options.bundle.shape.points_x = options.bundle.shape.points_z = 200;
    return test_support::write_world(directory, options);
}

// A compiled one-source package and its layout, shared by the cases of a test that only read them.
struct Inputs {
    // Members are initialised in the order of declaration, and those below use the directory, so
    // it has to stay first. Making an Inputs also runs the executable once, to compile the
    // package.
    test_support::ScratchDirectory directory;
    fs::path package = compiled_package(directory);
    fs::path layout = directory / "in" / "layout.json";
    fs::path larger_layout = larger_world(directory / "larger");
};

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
    return text;
}

struct LimitCase {
    std::string label;
    fs::path binary;
    std::vector<std::string> args;  // "{scratch}": the case's own directory, empty at the start
    test_support::ProcessOptions how;
    std::string err;                // also "{stage}" for a stage's name
    // Not under the sanitizer: its allocator comes before the fault library's, and its runtime
    // needs descriptors of its own to check a call.
    bool without_sanitizer = false;
};

test_support::ProcessOptions limited(std::uint64_t file_size_bytes, std::uint64_t open_files) {
    test_support::ProcessOptions how;
    how.file_size_bytes = file_size_bytes;
    how.open_files = open_files;
    return how;
}

// The faults are chosen through environment variables, so the executable runs with its ordinary
// arguments. The fault library's own entry is added after the settings of the case.
test_support::ProcessOptions with_faults(std::vector<std::string> settings) {
    test_support::ProcessOptions how;
    how.environment = std::move(settings);
    how.environment.push_back(test_support::fault_library());
    return how;
}

// Each run fails with one line and leaves its directory as it was: no stage, no temporary
// file, no parent directory made for the output.
TEST(HostileInput, LimitsAndFailingCallsEndInOneLineAndLeaveNothing) {
    const Inputs inputs;
    const std::string layout = inputs.layout.string(), package = inputs.package.string();
    const fs::path veldrane = test_support::veldrane_binary(), preview = test_support::preview_binary();
    // Neither "made" nor "sub" exists, so a run that fails late has two parent directories to take
    // away again besides its stage.
    const std::vector<std::string> compile_args = {"compile", "--layout", layout, "--output", "{scratch}/made/sub/out"};
    const std::vector<std::string> preview_args = {"--input", package, "--output", "{scratch}/made/p.png", "--width", "16"};
    // In the flush cases the pattern picks the temporary name, .veldrane-stage- or .veldrane-new-,
    // while the expected message names the path that was asked for. VELDRANE_FAULT_FROM holds a
    // fault back until a later point, such as the existing stage, so that the cleanup has
    // something to remove. Five descriptors leave two beside the three standard streams, and a
    // limit of 1 byte is too small for a picture.
    const std::vector<LimitCase> cases = {
        {"file-size limit, compile", veldrane,
         {"compile", "--layout", inputs.larger_layout.string(), "--output", "{scratch}/made/sub/out"},
         limited(FILE_SIZE_LIMIT_BYTES, 0), "error: File too large: {scratch}/made/sub/out/terrain/map-0-0.json"},
        {"file-size limit, preview", preview, preview_args, limited(1, 0), "error: File too large: {scratch}/made/p.png"},
        {"five descriptors, compile", veldrane, compile_args, limited(0, 5),
         "error: Too many open files: " + (inputs.directory / "in" / "bundles" / "r0c0.zip").string(), true},
        {"a stage that cannot be flushed, compile", veldrane, compile_args,
         with_faults({"VELDRANE_FAULT_FLUSH=*/.veldrane-stage-"}), "error: Input/output error: {scratch}/made/sub/out"},
        {"a picture that cannot be flushed, preview", preview, preview_args,
         with_faults({"VELDRANE_FAULT_FLUSH=*/.veldrane-new-"}), "error: Input/output error: {scratch}/made/p.png"},
        {"digests failing once the stage exists, compile", veldrane, compile_args,
         with_faults({"VELDRANE_FAULT_DIGEST=1", "VELDRANE_FAULT_FROM=stage"}), "error: Out of memory while compiling"},
        {"digests failing, validate", veldrane, {"validate", "--input", package}, with_faults({"VELDRANE_FAULT_DIGEST=1"}),
         "error: Out of memory while validating"},
        {"digests failing, preview", preview, preview_args, with_faults({"VELDRANE_FAULT_DIGEST=1"}),
         "error: Out of memory while drawing the preview"},
        {"memory exhausted once the stage exists, compile", veldrane, compile_args,
         with_faults({"VELDRANE_FAULT_MEMORY=1", "VELDRANE_FAULT_FROM=stage"}), "error: Out of memory while compiling", true},
        {"memory exhausted in the PNG encoder, preview", preview, preview_args,
         with_faults({"VELDRANE_FAULT_MEMORY=1", "VELDRANE_FAULT_FROM=encode"}),
         "error: Out of memory while drawing the preview", true},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Passes over this one case; GTEST_SKIP would leave the test and drop the cases after it.
        if (c.without_sanitizer && UNDER_SANITIZER) continue;
        const test_support::ScratchDirectory scratch;
        const test_support::ProcessOptions& how = c.how;
        // Goes to the runner directly, because execute would set the options itself. The general
        // address-space limit is therefore not applied here.
        const ProcessResult outcome = test_support::run_process(c.binary, with_scratch(c.args, scratch.path()), how);
        EXPECT_FALSE(outcome.timed_out);
        // Going over a file-size limit raises SIGXFSZ, whose default action ends the process, so
        // an orderly failure has to be told apart from death by a signal.
        EXPECT_FALSE(outcome.ended_by_signal);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        // A stage name is random and the scratch path differs from case to case, so the one is
        // masked in the output and the other filled into the expectation.
        EXPECT_EQ(with_stage_marked(outcome.err), with_scratch(c.err, scratch.path()) + "\n");
        // The directory started empty and must be empty again, the parent "made" included.
        EXPECT_EQ(test_support::entry_names(scratch.path()), std::vector<std::string>{});
    }
}

TEST(HostileInput, EveryNameTheFileSystemAllowsAndNoEmptyPath) {
    const Inputs inputs;
    const std::string layout = inputs.layout.string(), package = inputs.package.string();
    const fs::path veldrane = test_support::veldrane_binary(), preview = test_support::preview_binary();
    // 255 bytes is the longest name that common Linux file systems take, so a temporary name
    // formed by adding to the output's name would be refused.
    const std::string longest(255, 'n');
    struct Case {
        fs::path binary;
        std::vector<std::string> args;  // "{scratch}": the case's own directory
        std::string usage_error;        // the reason line of a usage error; empty for success
    };
    // An empty value is given in both spellings, since "--output" with "" reaches the program as
    // two arguments and "--output=" as one. In the last case the trailing slash alone marks a
    // directory: newdir does not exist.
    const std::vector<Case> cases = {
        {veldrane, {"compile", "--layout", layout, "--output", "{scratch}/" + longest}, ""},
        {preview, {"--input", package, "--output", "{scratch}/" + longest, "--width", "16"}, ""},
        {veldrane, {"compile", "--layout", layout, "--output", ""},
         "veldrane compile: error: argument --output: expected one path, got an empty value"},
        {veldrane, {"compile", "--layout", layout, "--output="},
         "veldrane compile: error: argument --output: expected one path, got an empty value"},
        {veldrane, {"compile", "--layout=", "--output", "{scratch}/out"},
         "veldrane compile: error: argument --layout: expected one path, got an empty value"},
        {veldrane, {"validate", "--input", ""}, "veldrane validate: error: argument --input: expected one path, got an empty value"},
        {preview, {"--input=", "--output", "{scratch}/p.png"},
         "veldrane-preview: error: argument --input: expected one path, got an empty value"},
        {preview, {"--input", package, "--output", "{scratch}/newdir/"},
         "veldrane-preview: error: argument --output: expected the path of a new file, got a directory: {scratch}/newdir/"},
    };
    for (const Case& c : cases) {
        const test_support::ScratchDirectory scratch;
        const std::vector<std::string> args = with_scratch(c.args, scratch.path());
        SCOPED_TRACE(c.binary.filename().string() + " " + joined(args));
        const ProcessResult outcome = execute(args, c.binary);
        if (c.usage_error.empty()) {
            EXPECT_EQ(outcome.status, 0) << outcome.err;
            // One entry with the full name: the output is there, and no temporary file is left
            // beside it.
            EXPECT_EQ(test_support::entry_names(scratch.path()), std::vector<std::string>{longest});
        } else {
            // A usage error ends with 2, unlike the 1 of a run that failed.
            EXPECT_EQ(outcome.status, 2);
            const std::string line = with_scratch(c.usage_error, scratch.path()) + "\n";
            EXPECT_TRUE(outcome.err.ends_with(line)) << outcome.err;
            EXPECT_EQ(test_support::entry_names(scratch.path()), std::vector<std::string>{});
        }
    }
}

// The fault library replaces the bundle file with another valid bundle as soon as the program
// closes what it opened on it: the provenance must name the bytes the package was made from.
TEST(HostileInput, ABundleReplacedOnceReadIsRecordedAsItWasRead) {
    const test_support::ScratchDirectory scratch;
    const fs::path layout = test_support::write_world(scratch / "in", {});
    const fs::path bundle = fs::canonical(scratch / "in" / "bundles" / "r0c0.zip");
    const std::string read_bytes = contracts::read_file(bundle);
    test_support::BundleOptions other;
    // Leaving out the catalogue makes a bundle that is valid but differs from the first in its
    // bytes and its entries, so both checks at the end can tell which one was used.
    other.catalog = false;
    test_support::valid_bundle(other).write(scratch / "other.zip");
    const std::string other_bytes = contracts::read_file(scratch / "other.zip");

    // The setting has the form replacement>target.
    test_support::ProcessOptions how = with_faults({"VELDRANE_FAULT_SWAP=" + (scratch / "other.zip").string() + ">" +
                                                   bundle.string()});
    const ProcessResult outcome =
        test_support::run_process(test_support::veldrane_binary(), compile_into(layout, scratch / "out"), how);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // Without the swap the checks below would pass for the wrong reason, so the test stops here.
    ASSERT_EQ(contracts::read_file(bundle), other_bytes) << "the bundle was not replaced";
    const Json world = contracts::decode_json(contracts::read_file(scratch / "out" / "world.json"), "world.json");
    const Json& provenance = world.at("sources").as_array().at(0).at("provenance");
    // A digest taken by opening the bundle again would be that of other_bytes.
    EXPECT_EQ(provenance.at("bundle_sha256").as_string(), contracts::sha256(read_bytes));
    // Made from the bundle that was read, catalogue and all.
    EXPECT_TRUE(provenance.at("entries").as_object().contains("asset_catalog"));
}

// "link/.." is where the kernel takes it, the parent of the link's target, not back where the
// link is: the package goes where any other program would have put it.
TEST(HostileInput, AnOutputWithDotDotAfterALinkGoesWhereTheKernelLeads) {
    const test_support::ScratchDirectory scratch;
    const fs::path layout = test_support::write_world(scratch / "in", {});
    fs::create_directories(scratch / "sub" / "deeper");
    // The kernel resolves link/../out to sub/out, because ".." is taken from sub/deeper. Dropping
    // "link/.." from the text would give an "out" beside the link instead.
    fs::create_symlink(scratch / "sub" / "deeper", scratch / "link");
    // Joining paths with / does not normalise them, so the ".." reaches the executable.
    const ProcessResult outcome = execute(compile_into(layout, scratch / "link" / ".." / "out"));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(fs::is_regular_file(scratch / "sub" / "out" / "world.json"));
    EXPECT_EQ(test_support::entry_names(scratch.path()), (std::vector<std::string>{"in", "link", "sub"}));
}

}  // namespace
}  // namespace veldrane::cli
