// The command run: parse the arguments, run one command, print its summary or its error.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.hpp"
#include "cli/program.hpp"
#include "contracts/json.hpp"

namespace veldrane::cli {

// Runs the command the arguments (without the program name) name and returns the exit
// status: 0 on success, help and version; 1 on an error the user can act on; 2 on a usage
// error. contracts::Interrupted and internal faults propagate.
int main(const std::vector<std::string>& args);
int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Runs one command and prints its summary, or the one-line error for a CompilerError, a
// file-system or system error, an arithmetic overflow, or exhausted memory. `published` is
// where a compile puts its package, for the error line of a summary that cannot be written.
int run_command(Command which, const std::function<contracts::Json()>& command, std::ostream& out,
                std::ostream& err, const std::filesystem::path& published = {});

// Runs `body` and returns its status. A CompilerError, a file-system or system error, an
// arithmetic overflow or exhausted memory ("Out of memory while {activity}") becomes one
// "error: ..." line on `err` and FAILURE_STATUS; anything else propagates. `activity` is the
// program's own fixed text.
int run_reporting_errors(std::string_view activity, const std::function<int()>& body, std::ostream& err);

}  // namespace veldrane::cli
