// The interrupt flag: SIGINT, SIGTERM and SIGHUP only raise it, and work in progress notices
// it at its next safe point, so cleanup runs in ordinary code rather than in a signal handler.
#include "contracts/interrupt.hpp"

#include <csignal>

namespace veldrane::contracts {
namespace {

volatile std::sig_atomic_t interrupt_flag = 0;
volatile std::sig_atomic_t hang_up = 0;
volatile std::sig_atomic_t point_of_no_return_passed = 0;

extern "C" void raise_interrupt_flag(int signal_number) {
    if (signal_number == SIGHUP) hang_up = 1;
    interrupt_flag = 1;
}

// Holds the interrupt signals back for its lifetime; one that comes meanwhile is delivered
// when they are let through again.
class HeldSignals {
public:
    HeldSignals() {
        const sigset_t held = interrupt_signals();
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t previous_;
};

}  // namespace

void install_interrupt_handler() {
    point_of_no_return_passed = 0;
    struct sigaction action {};
    action.sa_handler = raise_interrupt_flag;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read blocked at a prompt must return with EINTR so the prompt ends.
    action.sa_flags = 0;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored from the start was meant to be (nohup, a background job of a
        // script): it stays ignored.
        struct sigaction inherited {};
        if (sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

sigset_t interrupt_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

bool interrupt_requested() { return interrupt_flag != 0 && point_of_no_return_passed == 0; }

bool interrupted_by_hang_up() { return hang_up != 0; }

bool take_point_of_no_return(const std::function<bool()>& step) {
    const HeldSignals held;
    check_interrupt();
    if (!step()) return false;
    point_of_no_return_passed = 1;
    return true;
}

void pass_point_of_no_return() { point_of_no_return_passed = 1; }

}  // namespace veldrane::contracts
