// Interrupt handling: the signal handler only sets a flag; long-running work calls
// check_interrupt() at safe points, which throws Interrupted so that RAII cleanup (the
// staging directory among it) runs on the way out.
#pragma once

#include <csignal>
#include <exception>

namespace veldrane::contracts {

struct Interrupted : std::exception {
    const char* what() const noexcept override { return "Cancelled."; }
};

// Installs the SIGINT (and SIGTERM) handler; without SA_RESTART, so a blocking read at a
// prompt returns early.
void install_interrupt_handler();
bool interrupt_requested();
inline void check_interrupt() {
    if (interrupt_requested()) throw Interrupted();
}

}  // namespace veldrane::contracts
