// Interrupt handling: the signal handler only sets a flag; long-running work calls
// check_interrupt() at safe points, which throws Interrupted so that RAII cleanup (the
// staging directory among it) runs on the way out. A command has one point of no return,
// the step that makes its result public: interrupts before it cancel, interrupts after it
// change nothing.
#pragma once

#include <signal.h>

#include <exception>
#include <functional>

namespace veldrane::contracts {

struct Interrupted : std::exception {
    const char* what() const noexcept override { return "Cancelled."; }
};

// SIGINT, SIGTERM and SIGHUP raise the flag (each unless it was ignored when the program
// started, as under nohup); SIGXFSZ is ignored, so a write beyond the file-size limit fails
// with EFBIG instead of killing the process. Without SA_RESTART, so a blocking read at a
// prompt returns early. The point of no return lies ahead again.
void install_interrupt_handler();
// The signals that interrupt: SIGINT, SIGTERM and SIGHUP.
sigset_t interrupt_signals();
// An interrupt has come and the point of no return has not been passed.
bool interrupt_requested();
// The interrupt was a hang-up: the terminal is gone, so nothing more is printed to it.
bool interrupted_by_hang_up();
inline void check_interrupt() {
    if (interrupt_requested()) throw Interrupted();
}

// Takes the step that makes the result public (a rename) as the point of no return. An
// interrupt that came before it cancels: Interrupted is thrown and `step` does not run. Once
// `step` returns true, interrupts change nothing any more. The interrupt signals are held
// back meanwhile, so that every interrupt falls clearly before or after the step.
bool take_point_of_no_return(const std::function<bool()>& step);
// Passes the point of no return without a step, for a command whose result is complete once
// it is known (a validation).
void pass_point_of_no_return();

}  // namespace veldrane::contracts
