// Paths and files as a hostile user hands them to the real executable: devices, FIFOs and
// directories where documents are expected, NUL characters in paths, and controls in text
// that ends up on the console. Each run must end promptly with one plain line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "contracts/json.hpp"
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
constexpr bool LIMITS_ADDRESS_SPACE = false;  // the sanitizer's shadow memory needs terabytes
#else
constexpr bool LIMITS_ADDRESS_SPACE = true;
#endif

// Runs the executable; one that has not ended after half a minute is killed and reported.
ProcessResult execute(const std::vector<std::string>& args,
                      const fs::path& binary = test_support::veldrane_binary()) {
    test_support::ProcessOptions options;
    options.deadline = std::chrono::seconds(30);
    if (LIMITS_ADDRESS_SPACE) options.address_space_bytes = ADDRESS_SPACE_BYTES;
    return test_support::run_process(binary, args, options);
}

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

std::string with_scratch(std::string text, const fs::path& scratch) {
    const std::string marker = "{scratch}";
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + scratch.string().size()))
        text.replace(at, marker.size(), scratch.string());
    return text;
}

std::vector<std::string> compile_into(const fs::path& layout, const fs::path& output) {
    return {"compile", "--layout", layout.string(), "--output", output.string()};
}

std::vector<std::string> compile(const test_support::ScratchDirectory& scratch, const fs::path& layout) {
    return compile_into(layout, scratch / "out");
}

// A compiled one-source package in "pkg", its inputs in "in".
fs::path compiled_package(const test_support::ScratchDirectory& scratch) {
    const fs::path layout = test_support::write_world(scratch / "in", {});
    const ProcessResult result = execute(compile_into(layout, scratch / "pkg"));
    EXPECT_EQ(result.status, 0) << result.err;
    return scratch / "pkg";
}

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
         "error: Bundle does not exist: {scratch}/a.zip"},
        {"NUL in a relative bundle path",
         [](const auto& s) {
             test_support::valid_bundle().write(s / "good.zip");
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
             write_layout(s / "layout.json", "a\nb\rc\x1b[31m.zip");
             return compile(s, s / "layout.json");
         },
         "error: Bundle does not exist: {scratch}/a\\nb\\rc\\x1b[31m.zip"},
        {"controls in --output",
         [](const auto& s) {
             fs::create_directory(s / "out\n\r\x1b[31m");
             return std::vector<std::string>{"compile", "--layout", (s / "layout.json").string(), "--output",
                                             (s / "out\n\r\x1b[31m").string()};
         },
         "error: Output already exists: {scratch}/out\\n\\r\\x1b[31m"},
        {"controls in --layout",
         [](const auto& s) { return compile(s, s / "lay\nout\r\x1b[2J.json"); },
         "error: No such file or directory: {scratch}/lay\\nout\\r\\x1b[2J.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const test_support::ScratchDirectory scratch;
        const std::vector<std::string> args = c.setup(scratch);
        const std::vector<std::string> before = test_support::entry_names(scratch.path());
        const ProcessResult outcome = execute(args);
        EXPECT_FALSE(outcome.timed_out);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, with_scratch(c.err, scratch.path()) + "\n");
        EXPECT_EQ(test_support::entry_names(scratch.path()), before);
    }
}

// Identifiers from bundle documents reach the console in warnings, after compile and validate.
TEST(HostileInput, ControlsInAScenerIdentifierAreShownInItsWarning) {
    const test_support::ScratchDirectory scratch;
    test_support::WorldOptions options;
    options.bundle.catalog = false;
    options.amend = [](test_support::BundleFixture& bundle, int, int) {
        bundle.runtime.at("prefab_instances").as_array()[0].as_object().set("asset_id", "cot\x1b[31mtage\r\n\x1b]0;x\x07");
    };
    const fs::path layout = test_support::write_world(scratch / "in", options);
    const std::string warnings =
        " 1 sources, 1 patches, 0 shared boundaries.\n"
        "warning: map-0-0: triangle slope exceeds 45 degrees\n"
        "warning: r0c0: Unresolved asset reference: cot\\x1b[31mtage\\r\\n\\x1b]0;x\\x07\n"
        "warning: r0c0: Unresolved asset reference: oak\n";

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
    const test_support::ScratchDirectory scratch;
    fs::create_directory(scratch / "install");
    fs::copy_file(VELDRANE_BINARY, scratch / "install" / "veldrane");
    fs::copy(VELDRANE_SOURCE_DIR "/schemas", scratch / "install" / "schemas", fs::copy_options::recursive);
    fs::remove(scratch / "install" / "schemas" / "layout-v1.schema.json");
    ASSERT_EQ(::mkfifo((scratch / "install" / "schemas" / "layout-v1.schema.json").c_str(), 0600), 0);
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
    fs::resize_file(scratch / "layout.json", 2 * ADDRESS_SPACE_BYTES);  // sparse: costs no disk
    const std::vector<std::string> before = test_support::entry_names(scratch.path());

    const ProcessResult outcome = execute(compile(scratch, scratch / "layout.json"));
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "error: Out of memory while compiling\n");
    EXPECT_EQ(test_support::entry_names(scratch.path()), before);
}

}  // namespace
}  // namespace veldrane::cli
