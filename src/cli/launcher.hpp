// The executable's entry: chooses the argument list (the user's, two prompts at a terminal,
// or a request for help) and turns an interrupt or ended input into a clean cancellation.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/program.hpp"

namespace veldrane::cli {

// The process entry: sets the program up (start_program) and runs the launcher on the
// standard streams.
int launch(int argc, char** argv);

// The launcher itself. `root` gives the installation root and is asked only when prompting;
// prompts read lines from `input_fd`.
int run_launcher(const std::vector<std::string>& args, const std::function<std::filesystem::path()>& root,
                 int input_fd, bool input_is_terminal, std::ostream& out, std::ostream& err);

// One line from the descriptor without its line feed; nothing at end of input. Throws
// contracts::Interrupted when an interrupt ends the wait.
std::optional<std::string> read_line(int fd);
// The answer with leading and trailing white space removed.
std::string strip_white(std::string_view answer);
// A leading "~" alone or before "/" becomes the user's home directory.
std::string expand_home(const std::string& answer);

}  // namespace veldrane::cli
