// fork and exec with both output streams on pipes, drained in poll(2) so neither fills.
#include "support/process_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace veldrane::test_support {

std::filesystem::path veldrane_binary() { return VELDRANE_BINARY; }
std::filesystem::path preview_binary() { return VELDRANE_PREVIEW_BINARY; }
std::string fault_library() { return std::string("LD_PRELOAD=") + VELDRANE_FAULT_SHIM; }

ProcessResult run_process(const std::filesystem::path& binary, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
    // Close-on-exec drops the original pipe descriptors at execve. The dup2 copies on 1 and 2
    // don't inherit the flag, so the program keeps just those.
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> argv_text{binary.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // These pointers refer into argv_text, which must not change from here until execve.
    std::vector<char*> argv;
    for (std::string& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);
    // The caller's variables come after the options' entries, so where a name occurs twice, getenv
    // in the child finds the option's value first.
    std::vector<std::string> environment_text(options.environment);
    for (char** entry = environ; *entry; ++entry) environment_text.emplace_back(*entry);
    std::vector<char*> environment;
    for (std::string& text : environment_text) environment.push_back(text.data());
    environment.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        const int null_input = ::open("/dev/null", O_RDONLY);
        ::dup2(null_input, STDIN_FILENO);
        // With a file instead, no one writes to the output pipe after execve, so result.out stays
        // empty.
        if (options.standard_output.empty()) {
            ::dup2(out_pipe[1], STDOUT_FILENO);
        } else {
            const int file = ::open(options.standard_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(file, STDOUT_FILENO);
        }
        ::dup2(err_pipe[1], STDERR_FILENO);
        // Sets the soft and hard limit together; 0 skips the call and leaves the inherited limit.
        const auto limit = [](int resource, std::uint64_t value) {
            const rlimit both{value, value};
            if (value != 0) ::setrlimit(resource, &both);
        };
        limit(RLIMIT_AS, options.address_space_bytes);
        limit(RLIMIT_FSIZE, options.file_size_bytes);
        limit(RLIMIT_NOFILE, options.open_files);
        // Set after the output file is opened, so that file's mode still follows the caller's
        // umask.
        if (options.umask >= 0) ::umask(static_cast<mode_t>(options.umask));
        ::execve(argv[0], argv.data(), environment.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    ProcessResult result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    // A stream counts as open until read reports its end, which comes once every copy of the write
    // end is closed, the parent's included.
    int open_streams = 2;
    while (open_streams > 0) {
        const auto elapsed = Clock::now() - start;
        if (elapsed >= options.deadline) {
            ::kill(child, SIGKILL);
            result.timed_out = true;
            break;
        }
        // The 100 ms timeout brings the loop back to the deadline check even when the child prints
        // nothing.
        if (::poll(fds, 2, 100) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // A pipe closed with no data left may report POLLHUP alone; the read then returns 0
            // and ends the stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[65536];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                ::close(fds[i].fd);
                // poll skips negative descriptors.
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    // Still open only if the loop broke off early.
    for (pollfd& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit code 3 gives 3; SIGKILL (9) gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.ended_by_signal = WIFSIGNALED(status);
    return result;
}

}  // namespace veldrane::test_support
