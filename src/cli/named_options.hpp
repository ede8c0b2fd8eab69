// The option grammar of the programs beside veldrane: named options only, "--name value" or
// "--name=value", each at most once, and -h/--help and --version, with the usage reasons
// that veldrane-preview gives.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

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

// Parses the arguments (without the program name) against the option names the program
// takes and those it requires; touches no file. Throws OptionUsageError.
NamedOptions parse_named_options(const std::vector<std::string>& args, const std::vector<std::string_view>& names,
                                 const std::vector<std::string_view>& required);

}  // namespace veldrane::cli
