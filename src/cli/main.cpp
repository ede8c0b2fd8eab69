// The command run. Only errors the user can act on become an "error:" line, and so does
// exhausted memory; an interrupt passes on to the launcher so the staging directory is
// removed on the way out.
#include "cli/main.hpp"

#include <filesystem>
#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <variant>

#include "cli/console.hpp"
#include "cli/program.hpp"
#include "cli/summary.hpp"
#include "compiler/compile_world.hpp"
#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/progress.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::cli {
namespace {

std::string file_error_text(const std::filesystem::filesystem_error& error) {
    std::string text = error.code().message();
    if (!error.path1().empty()) text += ": " + error.path1().string();
    return text;
}

}  // namespace

int main(const std::vector<std::string>& args) { return main(args, std::cout, std::cerr); }

int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto parsed = parse_arguments(args);
    if (const auto* early = std::get_if<EarlyExit>(&parsed)) {
        out << early->standard_output << std::flush;
        err << early->standard_error << std::flush;
        return early->status;
    }
    const auto& invocation = std::get<Invocation>(parsed);
    if (invocation.command == Command::compile) {
        return run_command(Command::compile,
                           [&] { return compiler::compile_world(invocation.layout, invocation.output); }, out, err,
                           contracts::absolute_path(invocation.output));
    }
    return run_command(Command::validate, [&] { return validation::validate_world(invocation.input); }, out, err);
}

int run_command(Command which, const std::function<contracts::Json()>& command, std::ostream& out,
                std::ostream& err, const std::filesystem::path& published) {
    const bool compiling = which == Command::compile;
    return run_reporting_errors(compiling ? "compiling" : "validating", [&] {
        const contracts::Json summary = command();
        // The result stands: a compile has published its package, a validation has its
        // verdict. A late interrupt no longer cancels it.
        contracts::pass_point_of_no_return();
        contracts::clear_progress();
        std::ostringstream text;
        print_summary(text, compiling ? "Compiled" : "Validated", summary);
        return write_output(out, err, text.str(),
                            published.empty() ? "" : "the package is published at " + published.string());
    }, err);
}

int run_reporting_errors(std::string_view activity, const std::function<int()>& body, std::ostream& err) {
    std::string message;
    try {
        return body();
    } catch (const contracts::CompilerError& error) {
        message = error.message();
    } catch (const std::filesystem::filesystem_error& error) {
        message = file_error_text(error);
    } catch (const std::system_error& error) {
        message = error.what();
    } catch (const std::overflow_error& error) {
        message = error.what();
    } catch (const std::bad_alloc&) {
        contracts::clear_progress();
        // Fixed text written without building a string: memory may still be short here.
        err << "error: Out of memory while " << activity << '\n' << std::flush;
        return FAILURE_STATUS;
    }
    contracts::clear_progress();
    write_line(err, "error: " + message);
    err << std::flush;
    return FAILURE_STATUS;
}

}  // namespace veldrane::cli
