// The process conventions shared by veldrane, veldrane-preview and veldrane-export.
#include "cli/program.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "cli/console.hpp"
#include "contracts/digest.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/progress.hpp"

namespace veldrane::cli {

bool start_program(std::ostream& err) {
    contracts::install_interrupt_handler();
    // A reader that has gone (`veldrane compile ... | head -1`) must not end the program
    // before it can say that its output is published: a write then fails with EPIPE, and
    // write_output reports it like any other failed write.
    ::signal(SIGPIPE, SIG_IGN);
    contracts::enable_progress(::isatty(STDERR_FILENO) == 1);
    if (contracts::prepare_digests()) return true;
    err << "error: Out of memory while starting\n" << std::flush;
    return false;
}

int cancelled(std::ostream& out, std::ostream& err) {
    if (contracts::interrupted_by_hang_up()) return CANCELLED_STATUS;
    contracts::clear_progress();
    out << std::flush;
    // Ends whatever line the cursor is on, such as an unanswered prompt.
    err << '\n';
    write_line(err, "Cancelled.");
    err << std::flush;
    return CANCELLED_STATUS;
}

int write_output(std::ostream& out, std::ostream& err, std::string_view text, std::string_view done) {
    // Cleared so that a value left by an earlier call is not reported as the reason for this
    // write.
    errno = 0;
    out << text;
    // Buffered text can fail as late as the flush, so the stream is judged only after it.
    out.flush();
    if (out.good()) return 0;
    // The stream keeps no reason of its own; the write that failed left it in errno.
    const int error = errno != 0 ? errno : EIO;
    std::string line = "error: Cannot write the summary: " + std::string(std::strerror(error));
    if (!done.empty()) line += "; " + std::string(done);
    write_line(err, line);
    err << std::flush;
    return FAILURE_STATUS;
}

int run_program(int argc, char** argv, const ProgramRun& run) {
    if (!start_program(std::cerr)) return FAILURE_STATUS;
    try {
        // With argc 0 there is no program name to skip, and the range is empty.
        return run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), std::cout, std::cerr);
    } catch (const contracts::Interrupted&) {
        return cancelled(std::cout, std::cerr);
    }
}

}  // namespace veldrane::cli
