// What every Veldrane program does the same way around its command: the process set-up, the
// cancelled ending, and the check that what it printed was written.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace veldrane::cli {

inline constexpr int FAILURE_STATUS = 1;
inline constexpr int CANCELLED_STATUS = 130;

// Sets the process up before any input is read: the interrupt signals and SIGXFSZ (see
// contracts::install_interrupt_handler), SIGPIPE ignored, the status line when standard
// error is a terminal, and the digest library. False, after "error: Out of memory while starting" on `err`, when
// memory is too short even for that.
bool start_program(std::ostream& err);

// Ends a cancelled run: clears the status line, prints "Cancelled." on a line of its own and
// gives CANCELLED_STATUS. After a hang-up it prints nothing: the terminal is gone.
int cancelled(std::ostream& out, std::ostream& err);

// Writes the command's closing lines on `out` and flushes them; returns 0. When they cannot
// be written (standard output on a full disk, say), prints "error: Cannot write the summary:
// {reason}" followed by `done` (what the command achieved all the same, if anything) and
// returns FAILURE_STATUS; a pipe whose reader has gone is such a failure ("Broken pipe").
int write_output(std::ostream& out, std::ostream& err, std::string_view text, std::string_view done = {});

// The process entry of a program beside veldrane: start_program, then `run` with the
// arguments (without the program name) on standard output and error; an interrupt that
// reaches here ends the run as cancelled.
using ProgramRun = std::function<int(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)>;
int run_program(int argc, char** argv, const ProgramRun& run);

}  // namespace veldrane::cli
