// The real executable run as a user runs it: arguments, captured standard output and error,
// resource limits, an umask, extra environment (the fault library preloaded, which raises
// signals at named points of the program), and a deadline after which it is killed. The
// deadline only guards against a hang: it is far beyond what any run takes on a slow, busy
// machine, and no test measures time with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace veldrane::test_support {

struct ProcessResult {
    int status = -1;  // exit code; 128 + signal number when a signal ended it
    bool ended_by_signal = false;  // the signal's default action, not the program's own exit
    std::string out;
    std::string err;
    bool timed_out = false;
};

struct ProcessOptions {
    std::chrono::milliseconds deadline{std::chrono::minutes(15)};
    std::uint64_t address_space_bytes = 0;  // the child's RLIMIT_AS; 0 leaves it unlimited
    std::uint64_t file_size_bytes = 0;      // RLIMIT_FSIZE (ulimit -f); 0 leaves it unlimited
    std::uint64_t open_files = 0;           // RLIMIT_NOFILE (ulimit -n); 0 leaves it as it is
    int umask = -1;                         // the child's umask; -1 keeps the caller's
    std::vector<std::string> environment;   // "NAME=value" entries added to the caller's
    std::filesystem::path standard_output;  // a file for standard output instead of the pipe
};

ProcessResult run_process(const std::filesystem::path& binary, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// The executables of this build.
std::filesystem::path veldrane_binary();
std::filesystem::path preview_binary();

// "LD_PRELOAD=" the test library that makes system calls fail on demand; its settings are
// described in tests/shim/fault_shim.cpp.
std::string fault_library();

}  // namespace veldrane::test_support
