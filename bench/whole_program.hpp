// What the benchmarks of whole programs share: a command run as a user runs it, in a fresh
// process measured by the kernel's own accounting, and the bare writing of a file that the
// commands which write one are held against.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace veldrane::bench {

struct ChildRun {
    double wall = 0;
    double cpu = 0;     // user and system
    double system = 0;  // of which in the kernel
    long peak_kib = 0;  // peak resident memory
};

// Runs `program` with `arguments` in a fresh process, its output into `log`. A command that
// fails ends the benchmark, naming the log.
inline ChildRun run_child(const std::string& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& log) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s %s failed, see %s\n", program.c_str(), arguments.empty() ? "" : arguments[0].c_str(),
                     log.c_str());
        std::exit(1);
    }
    const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return {wall, seconds(usage.ru_utime) + seconds(usage.ru_stime), seconds(usage.ru_stime), usage.ru_maxrss};
}

// This process's processor time so far.
inline double process_cpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Writes `bytes` bytes to a new file in blocks of 4 MiB and flushes it, as an export writes its
// file: the floor of any command that writes one.
inline void write_and_flush(const std::filesystem::path& path, std::uint64_t bytes) {
    const std::vector<char> block(std::size_t{4} << 20, 'x');
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (std::uint64_t left = bytes; left > 0;) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        if (write(fd, block.data(), piece) != static_cast<ssize_t>(piece)) std::abort();
        left -= piece;
    }
    if (fsync(fd) != 0 || close(fd) != 0) std::abort();
}

}  // namespace veldrane::bench
