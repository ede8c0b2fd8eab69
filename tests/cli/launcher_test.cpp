/*
 * Checks the interactive start of the executable, first through its helper functions and then as a
 * real process. The process tests describe a run in a Launch, often against a private
 * Installation, and get back an Outcome with the status and both output streams. In between,
 * launch forks the child with a pseudo-terminal or /dev/null as its input, writes the typed
 * answers ahead and polls the pipes until both are closed, and then collects the status. Prompts
 * contain the installation's path, so expected texts are built from its root.
 */
#include "cli/launcher.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace veldrane::cli {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the test's duration.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // Copied at once, because the setenv that follows may invalidate the pointer from getenv.
        // An unset variable leaves old_ empty, and the destructor then unsets it again.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    // Kept as a pointer, so the name must outlive the object; the tests pass string literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Launcher, TrimsAnswersAndExpandsALeadingTilde) {
    EXPECT_EQ(strip_white(" \t worlds/a.json \r\n"), "worlds/a.json");
    EXPECT_EQ(strip_white("   "), "");
    EXPECT_EQ(strip_white("a b"), "a b");

    const ScopedEnv home("HOME", "/home/ann/");
    // HOME ends in a slash here, which must not be doubled or kept: "~" gives the path without it.
    // A tilde is expanded when it stands alone or before a slash at the start.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"~", "/home/ann"},
        {"~/maps/layout.json", "/home/ann/maps/layout.json"},
        {"~bob/x", "~bob/x"},
        {"maps/~/x", "maps/~/x"},
        {"/abs/~", "/abs/~"},
        {"", ""},
    };
    for (const auto& [answer, expanded] : cases) EXPECT_EQ(expand_home(answer), expanded) << answer;

    // For the root directory the slash is the whole path, so it must survive for "~" and not be
    // doubled for "~/x". The two objects are destroyed in reverse order, which brings the first
    // HOME back.
    const ScopedEnv root_home("HOME", "/");
    EXPECT_EQ(expand_home("~/x"), "/x");
    EXPECT_EQ(expand_home("~"), "/");
}

TEST(Launcher, ReadsLinesUntilEndOfInput) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Short enough for the pipe's buffer, so the write finishes although nobody reads yet.
    const std::string input = "first\n\nlast without line feed";
    ASSERT_EQ(::write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(ends[1]);
    EXPECT_EQ(read_line(ends[0]), "first");
    // An empty line is an empty string, distinct from the nullopt that marks the end of input.
    EXPECT_EQ(read_line(ends[0]), "");
    EXPECT_EQ(read_line(ends[0]), "last without line feed");
    EXPECT_EQ(read_line(ends[0]), std::nullopt);
    ::close(ends[0]);
}

// The real executable, run with its standard input from /dev/null or a pseudo-terminal.
struct Outcome {
    // The value left when launch cannot set up its terminal or pipes, so such a run matches no
    // expected status.
    int status = -1;
    std::string out;
    std::string err;
};

struct Launch {
    fs::path binary = VELDRANE_BINARY;
    bool at_terminal = true;
    std::string typed{};                     // written to the terminal before anything is read
    bool interrupt_at_first_prompt = false;  // SIGINT once the first prompt is shown
    std::optional<std::string> home{};
};

// Does one read, so it is called after poll has reported the descriptor and does not block. End of
// input or an error closes the descriptor and sets the caller's variable to -1, which ends its
// part in the loop; an interrupted read changes nothing.
void drain(int& fd, std::string& into) {
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
        into.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
    }
}

Outcome launch(const Launch& how) {
    int terminal = -1;
    std::string terminal_name;
    if (how.at_terminal) {
        terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return {};
        terminal_name = ::ptsname(terminal);
    }
    int out_pipe[2], err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return {};

    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        // After setsid the child has no controlling terminal, and on Linux opening this one makes
        // it that.
        const int input = ::open(how.at_terminal ? terminal_name.c_str() : "/dev/null", O_RDWR);
        ::dup2(input, 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        if (how.home) ::setenv("HOME", how.home->c_str(), 1);
        ::execl(how.binary.c_str(), how.binary.c_str(), static_cast<char*>(nullptr));
        // Reached when execl fails. _Exit ends the child without running the exit handlers it
        // inherited from the test program.
        std::_Exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // The terminal keeps the answers until the child reads them, so they need not wait for the
    // prompts.
    if (how.at_terminal && !how.typed.empty()) {
        if (::write(terminal, how.typed.data(), how.typed.size()) < 0) return {};
    }

    Outcome outcome;
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    bool interrupted = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(15);  // against a hang only
    while (out_fd >= 0 || err_fd >= 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ADD_FAILURE() << "the launcher did not finish";
            break;
        }
        // poll passes over negative descriptors and reports no events for them, so a closed pipe
        // or an absent terminal needs no case of its own.
        pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {terminal, POLLIN, 0}};
        // The wait of 100 ms brings a silent child back to the deadline check.
        if (::poll(fds, 3, 100) <= 0) continue;
        // Any event counts, since a closed pipe may report a hang-up without POLLIN and must still
        // be read to see its end.
        if (fds[0].revents) drain(out_fd, outcome.out);
        if (fds[1].revents) drain(err_fd, outcome.err);
        if (fds[2].revents & POLLIN) {  // the terminal's echo, read only so it never fills up
            char echo[256];
            (void)!::read(terminal, echo, sizeof echo);
        }
        // The prompt may arrive in pieces, so the search covers all output so far. Waiting for it
        // places the signal at the prompt and not during the start.
        if (how.interrupt_at_first_prompt && !interrupted && outcome.out.find("Layout JSON [") != std::string::npos) {
            ::kill(child, SIGINT);
            interrupted = true;
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (terminal >= 0) ::close(terminal);
    // Death by a signal is given as a shell would: SIGKILL, 9, becomes 137. SIGINT would give 130,
    // the same as an orderly cancellation, so the tests also compare the "Cancelled." text.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

const std::string HEADER =
    "Veldrane \u2014 combine Orrelby Viewer bundle ZIPs.\n"
    "Compilation writes a new output folder; existing outputs are preserved.\n";

std::string layout_prompt(const fs::path& root) { return "Layout JSON [" + (root / "examples/layout.json").string() + "]: "; }
std::string output_prompt(const fs::path& root) {
    return "New output folder [" + (root / "generated/my-world").string() + "]: ";
}

// A private installation: a copy of the executable, whose directory is its root, in a
// directory of the given name when one is given.
class Installation {
public:
    explicit Installation(const std::string& name = "") {
        char pattern[] = "/tmp/veldrane-launcher-XXXXXX";
        // mkdtemp fills in the pattern where it stands. The path is resolved because the expected
        // prompts must match the one the executable finds for itself.
        base_ = fs::canonical(::mkdtemp(pattern));
        root_ = name.empty() ? base_ : base_ / name;
        fs::create_directories(root_ / "generated");
        fs::copy_file(VELDRANE_BINARY, root_ / "veldrane");
    }
    ~Installation() { fs::remove_all(base_); }
    const fs::path& root() const { return root_; }

private:
    fs::path base_;
    fs::path root_;
};

TEST(LauncherProcess, WithoutATerminalPrintsHelp) {
    const Outcome outcome = launch({.at_terminal = false});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("usage: veldrane"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find("Layout JSON"), std::string::npos);
    EXPECT_EQ(outcome.err, "");
}

TEST(LauncherProcess, EndOfInputAtThePromptCancels) {
    const Installation installation;
    // 0x04 at the start of a line is the terminal's end-of-file character, so the first read finds
    // the end of input.
    const Outcome outcome = launch({.binary = installation.root() / "veldrane", .typed = "\x04"});
    EXPECT_EQ(outcome.status, 130);
    EXPECT_EQ(outcome.out, HEADER + layout_prompt(installation.root()));
    EXPECT_EQ(outcome.err, "\nCancelled.\n");
}

TEST(LauncherProcess, ThePromptShowsTheControlsOfItsDefaultVisibly) {
    const Installation installation("inst\x1b[31m\nred");
    const std::string shown = installation.root().parent_path().string() + "/inst\\x1b[31m\\nred";
    const Outcome outcome = launch({.binary = installation.root() / "veldrane", .typed = "\x04"});
    EXPECT_EQ(outcome.status, 130);
    EXPECT_EQ(outcome.out, HEADER + "Layout JSON [" + shown + "/examples/layout.json]: ");
    EXPECT_EQ(outcome.err, "\nCancelled.\n");
}

TEST(LauncherProcess, AnInterruptAtThePromptCancels) {
    const Outcome outcome = launch({.interrupt_at_first_prompt = true});
    EXPECT_EQ(outcome.status, 130);
    EXPECT_EQ(outcome.err, "\nCancelled.\n");
}

TEST(LauncherProcess, EmptyAnswersCompileTheExampleIntoTheInstallation) {
    const Installation installation;
    // The default output is taken, so the run must name exactly that path and touch nothing.
    fs::create_directories(installation.root() / "generated" / "my-world");
    // The first answer is empty and the second is blank until trimmed, so both take their
    // defaults. The installation holds no example layout, yet the error names the output, which is
    // therefore checked first.
    const Outcome outcome = launch({.binary = installation.root() / "veldrane", .typed = "\n  \n"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, HEADER + layout_prompt(installation.root()) + output_prompt(installation.root()));
    EXPECT_EQ(outcome.err, "error: Output already exists: " + (installation.root() / "generated/my-world").string() + "\n");
}

TEST(LauncherProcess, AnswersAreTrimmedAndTildeExpanded) {
    const Installation installation;
    fs::create_directories(installation.root() / "taken");
    // HOME is the installation's root, so "\t~/taken  " must become the directory made above. An
    // untrimmed answer would not start with the tilde and would name another path.
    const Outcome outcome = launch({.binary = installation.root() / "veldrane",
                                    .typed = "  ~/layout.json \n\t~/taken  \n",
                                    .home = installation.root().string()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "error: Output already exists: " + (installation.root() / "taken").string() + "\n");
}

}  // namespace
}  // namespace veldrane::cli
