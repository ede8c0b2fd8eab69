// The option grammar of the programs beside veldrane: named options only, "--name value" or
// "--name=value", each at most once, and -h/--help and --version, with the usage reasons
// that veldrane-preview gives.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.hpp"

namespace veldrane::cli {

struct NamedOptions {
    bool help = false;     // -h or --help came before any fault: nothing else was read
    bool version = false;  // likewise --version
    std::map<std::string, std::string, std::less<>> values;  // by option name, "--input"
};

// The reason of a usage error, as printed after "{program}: error: ".
struct OptionUsageError {
    std::string reason;
};

// One option a program takes: its name ("--input"), whether it must be given, and for a path
// what the path is to name (an empty path, or a new file's path that names a directory, is
// refused as refuse_path_value says).
struct OptionSpec {
    std::string_view name;
    bool required = true;
    std::optional<PathUse> path = std::nullopt;
};

// Parses the arguments (without the program name) against the options the program takes;
// touches no file. Throws OptionUsageError.
NamedOptions parse_named_options(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs);

// What such a program prints for -h or --version: its usage and help, or the version, on
// `out`. Returns the exit status, 0.
int print_help_or_version(std::ostream& out, const NamedOptions& parsed, std::string_view usage, std::string_view help);

// What it prints for a usage error: its usage, then "{program}: error: {reason}", on `err`.
// Returns the exit status, USAGE_ERROR_STATUS.
int report_usage_error(std::ostream& err, std::string_view usage, std::string_view program,
                       const OptionUsageError& error);

}  // namespace veldrane::cli
