// The real executable run as a user runs it: arguments, captured standard output and error,
// optionally a signal sent after a delay, and a deadline after which it is killed.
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
    int signal = 0;  // sent once after signal_delay, if the process still runs
    std::chrono::milliseconds signal_delay{0};
    std::chrono::milliseconds deadline{60000};
    std::uint64_t address_space_bytes = 0;  // the child's RLIMIT_AS; 0 leaves it unlimited
};

ProcessResult run_process(const std::filesystem::path& binary, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// The veldrane executable of this build.
std::filesystem::path veldrane_binary();

}  // namespace veldrane::test_support
