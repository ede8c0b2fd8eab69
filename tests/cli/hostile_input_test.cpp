// Paths and files as a hostile user hands them to the real executable: devices, FIFOs and
// directories where documents are expected, NUL characters in paths, and controls in text
// that ends up on the console. Each run must end promptly with one plain line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "contracts/json.hpp"
#include "contracts/json_writer.hpp"
#include "support/bundle_fixture.hpp"
#include "support/scratch_directory.hpp"
#include "support/zip_writer.hpp"

namespace veldrane::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

constexpr auto PROMPT_LIMIT = std::chrono::seconds(30);
// Address space for one run: ample for these inputs, and it stops a runaway read long before
// it troubles the machine.
constexpr rlim_t ADDRESS_SPACE_BYTES = rlim_t{1} << 30;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool LIMITS_ADDRESS_SPACE = false;  // the sanitizer's shadow memory needs terabytes
#else
constexpr bool LIMITS_ADDRESS_SPACE = true;
#endif

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    bool finished = false;
};

// Runs the executable with standard input from /dev/null; kills it when it overstays.
Outcome execute(const std::vector<std::string>& args, const fs::path& binary = VELDRANE_BINARY) {
    int out_pipe[2], err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return {};
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        const int input = ::open("/dev/null", O_RDONLY);
        ::dup2(input, 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        if (LIMITS_ADDRESS_SPACE) {
            const rlimit limit{ADDRESS_SPACE_BYTES, ADDRESS_SPACE_BYTES};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::execv(binary.c_str(), argv.data());
        std::_Exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    Outcome outcome;
    int fds[2] = {out_pipe[0], err_pipe[0]};
    std::string* into[2] = {&outcome.out, &outcome.err};
    const auto deadline = std::chrono::steady_clock::now() + PROMPT_LIMIT;
    bool killed = false;
    while (fds[0] >= 0 || fds[1] >= 0) {
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            killed = true;
        }
        pollfd ready[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (::poll(ready, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (!ready[i].revents) continue;
            char buffer[4096];
            const ssize_t count = ::read(fds[i], buffer, sizeof buffer);
            if (count > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                ::close(fds[i]);
                fds[i] = -1;
            }
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    outcome.finished = !killed;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

void write_layout(const fs::path& path, const std::string& bundle_path) {
    const Json layout = JsonObject{{"schema_version", 1},
                                   {"name", "hostile"},
                                   {"bundles", JsonArray{test_support::bundle_entry(bundle_path)}}};
    test_support::write_bytes(path, contracts::json_bytes(layout));
}

// Every entry of the directory, hidden ones included: a staging directory left behind shows.
std::set<fs::path> entries(const fs::path& directory) {
    std::set<fs::path> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename());
    return names;
}

struct Case {
    const char* label;
    std::function<std::vector<std::string>(const test_support::ScratchDirectory&)> setup;  // gives the arguments
    std::string err;  // the one stderr line, with "{scratch}" for the scratch directory
};

std::string with_scratch(std::string text, const fs::path& scratch) {
    const std::string marker = "{scratch}";
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at))
        text.replace(at, marker.size(), scratch.string());
    return text;
}

std::vector<std::string> compile(const test_support::ScratchDirectory& scratch, const fs::path& layout) {
    return {"compile", "--layout", layout.string(), "--output", (scratch / "out").string()};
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
        const std::set<fs::path> before = entries(scratch.path());
        const Outcome outcome = execute(args);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, with_scratch(c.err, scratch.path()) + "\n");
        EXPECT_EQ(entries(scratch.path()), before);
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

    const Outcome outcome = execute(compile(scratch, scratch / "layout.json"), scratch / "install" / "veldrane");
    EXPECT_TRUE(outcome.finished);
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
    const std::set<fs::path> before = entries(scratch.path());

    const Outcome outcome = execute(compile(scratch, scratch / "layout.json"));
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "error: Out of memory while compiling\n");
    EXPECT_EQ(entries(scratch.path()), before);
}

}  // namespace
}  // namespace veldrane::cli
