// The launcher. A prompt waits for input in ppoll(2) with the interrupt signals let through
// only there, so an interrupt ends a waiting prompt at once, however close it comes.
#include "cli/launcher.hpp"

#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "cli/console.hpp"
#include "cli/main.hpp"
#include "contracts/files.hpp"
#include "contracts/interrupt.hpp"

namespace veldrane::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view WHITE_SPACE = " \t\n\r\f\v";

struct EndOfInput {};

// Holds the interrupt signals back except while waiting for input, so an interrupt that
// arrives just before the wait still ends it instead of going unnoticed until a line comes.
class InterruptGate {
public:
    InterruptGate() {
        const sigset_t interrupts = contracts::interrupt_signals();
        pthread_sigmask(SIG_BLOCK, &interrupts, &previous_);
    }
    ~InterruptGate() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    InterruptGate(const InterruptGate&) = delete;
    InterruptGate& operator=(const InterruptGate&) = delete;

    // Returns once the descriptor has something to read (or hung up); throws
    // contracts::Interrupted when an interrupt comes first.
    void wait_readable(int fd) {
        for (;;) {
            contracts::check_interrupt();
            pollfd ready{fd, POLLIN, 0};
            if (::ppoll(&ready, 1, nullptr, &previous_) >= 0 || errno != EINTR) return;
        }
    }

private:
    sigset_t previous_;
};

std::string home_directory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "~";
}

std::string ask(std::string_view question, const fs::path& default_answer, int input_fd, std::ostream& out) {
    // The default is shown made visible like any console text, but used as it is.
    out << question << " [" << console_text(default_answer.string()) << "]: " << std::flush;
    const std::optional<std::string> line = read_line(input_fd);
    if (!line) throw EndOfInput{};
    const std::string answer = strip_white(*line);
    return expand_home(answer.empty() ? default_answer.string() : answer);
}

std::vector<std::string> prompted_arguments(const fs::path& root, int input_fd, std::ostream& out) {
    out << "Veldrane \u2014 combine Orrelby Viewer bundle ZIPs.\n"
        << "Compilation writes a new output folder; existing outputs are preserved.\n";
    std::string layout = ask("Layout JSON", root / "examples" / "layout.json", input_fd, out);
    std::string output = ask("New output folder", root / "generated" / "my-world", input_fd, out);
    return {"compile", "--layout", std::move(layout), "--output", std::move(output)};
}

}  // namespace

std::optional<std::string> read_line(int fd) {
    InterruptGate gate;
    std::string line;
    for (;;) {
        gate.wait_readable(fd);
        char byte = 0;
        const ssize_t count = ::read(fd, &byte, 1);
        if (count == 1) {
            if (byte == '\n') return line;
            line += byte;
            continue;
        }
        // End of input; a read error (a terminal that hung up) ends the input the same way.
        if (count < 0 && errno == EINTR) continue;
        if (line.empty()) return std::nullopt;
        return line;
    }
}

std::string strip_white(std::string_view answer) {
    const std::size_t first = answer.find_first_not_of(WHITE_SPACE);
    if (first == std::string_view::npos) return "";
    const std::size_t last = answer.find_last_not_of(WHITE_SPACE);
    return std::string(answer.substr(first, last - first + 1));
}

std::string expand_home(const std::string& answer) {
    if (answer.empty() || answer.front() != '~' || (answer.size() > 1 && answer[1] != '/')) return answer;
    std::string home = home_directory();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home == "/" && answer.size() > 1) home.clear();  // "/" + "/x" would double the slash
    return home + answer.substr(1);
}

int run_launcher(const std::vector<std::string>& args, const std::function<fs::path()>& root, int input_fd,
                 bool input_is_terminal, std::ostream& out, std::ostream& err) {
    try {
        std::vector<std::string> arguments = args;
        if (arguments.empty()) {
            arguments = input_is_terminal ? prompted_arguments(root(), input_fd, out) : std::vector<std::string>{"--help"};
        }
        const int status = main(arguments, out, err);
        // An interrupt that came while nothing was checking for it still cancels the run.
        contracts::check_interrupt();
        return status;
    } catch (const contracts::Interrupted&) {
        return cancelled(out, err);
    } catch (const EndOfInput&) {
        return cancelled(out, err);
    }
}

int launch(int argc, char** argv) {
    if (!start_program(std::cerr)) return FAILURE_STATUS;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return run_launcher(args, contracts::install_root, STDIN_FILENO, ::isatty(STDIN_FILENO) == 1, std::cout, std::cerr);
}

}  // namespace veldrane::cli
