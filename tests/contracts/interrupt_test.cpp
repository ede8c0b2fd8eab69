#include "contracts/interrupt.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace veldrane::contracts {
namespace {

// Each case runs in a child process of its own, so the raised flag stays there.

TEST(InterruptDeathTest, ASignalRaisesTheFlagInsteadOfEndingTheProcess) {
    EXPECT_EXIT(
        {
            install_interrupt_handler();
            bool quiet_before = !interrupt_requested();
            ::raise(SIGINT);
            bool thrown = false;
            try {
                // Throwing does not lower the flag: interrupt_requested() must still be true
                // afterwards.
                check_interrupt();
            } catch (const Interrupted&) {
                thrown = true;
            }
            std::_Exit(quiet_before && interrupt_requested() && thrown ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EXIT(
        {
            install_interrupt_handler();
            ::raise(SIGTERM);
            std::_Exit(interrupt_requested() ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST(InterruptDeathTest, ASignalEndsABlockedRead) {
    EXPECT_EXIT(
        {
            install_interrupt_handler();
            int pipe_ends[2];
            if (::pipe(pipe_ends) != 0) std::_Exit(2);
            const pid_t reader = ::getpid();
            if (::fork() == 0) {
                // Signals the reader until it has ended, so that one of them lands while it
                // is blocked in read, however late it gets there.
                while (::getppid() == reader) {
                    ::kill(reader, SIGINT);
                    ::usleep(20 * 1000);
                }
                std::_Exit(0);
            }
            ::alarm(600);  // a restarted read would block forever: end the child instead
            char byte = 0;
            const ssize_t count = ::read(pipe_ends[0], &byte, 1);
            std::_Exit(count < 0 && errno == EINTR && interrupt_requested() ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

// The step publishes; an interrupt that came before it cancels, one during or after it
// changes nothing.
TEST(InterruptDeathTest, ThePointOfNoReturnDecidesWhatAnInterruptDoes) {
    EXPECT_EXIT(
        {
            install_interrupt_handler();
            ::raise(SIGINT);
            bool stepped = false;
            bool thrown = false;
            try {
                // The assignment records that the step ran and also reports success. It must not
                // run here, because the interrupt was already pending.
                take_point_of_no_return([&] { return stepped = true; });
            } catch (const Interrupted&) {
                thrown = true;
            }
            std::_Exit(thrown && !stepped && interrupt_requested() ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
    // Once the step has returned true, neither the SIGTERM raised inside it nor the later SIGINT
    // may raise the flag, and check_interrupt() does not throw.
    EXPECT_EXIT(
        {
            install_interrupt_handler();
            const bool published = take_point_of_no_return([] {
                ::raise(SIGTERM);  // held back until the step is taken
                return true;
            });
            ::raise(SIGINT);
            check_interrupt();
            std::_Exit(published && !interrupt_requested() ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
    // A step that returns false has passed no such point, so a later signal counts again. A
    // hang-up is also told apart from the other signals.
    EXPECT_EXIT(
        {
            install_interrupt_handler();
            const bool published = take_point_of_no_return([] { return false; });  // the rename failed
            ::raise(SIGHUP);
            std::_Exit(!published && interrupt_requested() && interrupted_by_hang_up() ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace veldrane::contracts
