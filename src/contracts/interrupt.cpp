// The interrupt flag: SIGINT and SIGTERM only raise it, and work in progress notices it at
// its next safe point, so cleanup runs in ordinary code rather than in a signal handler.
#include "contracts/interrupt.hpp"

#include <signal.h>

namespace veldrane::contracts {
namespace {

volatile std::sig_atomic_t interrupt_flag = 0;

extern "C" void raise_interrupt_flag(int) { interrupt_flag = 1; }

}  // namespace

void install_interrupt_handler() {
    struct sigaction action {};
    action.sa_handler = raise_interrupt_flag;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read blocked at a prompt must return with EINTR so the prompt ends.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interrupt_requested() { return interrupt_flag != 0; }

}  // namespace veldrane::contracts
