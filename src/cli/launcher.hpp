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

namespace veldrane::cli {

inline constexpr int CANCELLED_STATUS = 130;

// The process entry: installs the interrupt handler and runs the launcher on the standard
// streams.
int launch(int argc, char** argv);

// Ends a cancelled run: clears the status line, prints "Cancelled." on a line of its own and
// gives CANCELLED_STATUS.
int cancelled(std::ostream& out, std::ostream& err);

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
