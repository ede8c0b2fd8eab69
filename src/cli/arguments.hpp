// The command-line grammar: exactly one command, `compile --layout L --output O` or
// `validate --input I`, plus --help/-h and --version.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veldrane::cli {

enum class Command { compile, validate };

// A command to run, with its paths exactly as given.
struct Invocation {
    Command command;
    std::string layout;
    std::string output;
    std::string input;
};

// Help, version or a usage error: the texts to print and the exit status, nothing to run.
struct EarlyExit {
    int status;
    std::string standard_output;
    std::string standard_error;
};

inline constexpr int USAGE_ERROR_STATUS = 2;

// Parses the arguments (without the program name); touches no file.
std::variant<Invocation, EarlyExit> parse_arguments(const std::vector<std::string>& args);

// Whether an argument reads as an option rather than a value ("-" alone is a value).
bool looks_like_option(std::string_view argument);

// What a path option's value is to name.
enum class PathUse { any, new_file };

// The usage error's reason for a path option's value that cannot name what it should, or
// nothing: an empty value names no path at all, and a new file's path cannot end in "/" or
// name a directory ("." or "..").
std::optional<std::string> refuse_path_value(std::string_view option, std::string_view value, PathUse use);

// The value of the option at args[i], given as "--name=value" or as the next argument (then i
// moves onto it); nothing when neither is there.
std::optional<std::string> option_value(const std::vector<std::string>& args, std::size_t& i);

}  // namespace veldrane::cli
