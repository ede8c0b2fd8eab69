// Arguments are read in order; the first fault ends the parse, and a help or version
// request ends it at once, so "--input x --help" prints the help.
#include "cli/named_options.hpp"

#include <algorithm>
#include <optional>

#include "cli/arguments.hpp"
#include "cli/console.hpp"
#include "compiler/compile_world.hpp"

namespace veldrane::cli {

// Walks the arguments once, checking each option's name, repetition, value and path in that order,
// so the leftmost fault is the one reported. Required options are looked for only after the walk,
// which is why a help request wins over a missing option.
NamedOptions parse_named_options(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs) {
    NamedOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view argument = args[i];
        if (argument == "-h" || argument == "--help") return NamedOptions{true, false, {}};
        if (argument == "--version") return NamedOptions{false, true, {}};
        // Without an equals sign find gives npos and substr keeps the whole argument;
        // "--input=a=b" is cut at the first sign and gives "--input".
        const std::string_view name = argument.substr(0, argument.find('='));
        const auto spec = std::find_if(specs.begin(), specs.end(), [&](const OptionSpec& s) { return s.name == name; });
        if (!looks_like_option(argument) || spec == specs.end()) throw OptionUsageError{"unrecognized argument: " + args[i]};
        if (options.values.contains(name)) throw OptionUsageError{"argument " + std::string(name) + ": given more than once"};
        // The index goes along because the value may be the next argument instead of the text
        // after the equals sign.
        std::optional<std::string> value = option_value(args, i);
        if (!value) throw OptionUsageError{"argument " + std::string(name) + ": expected one value"};
        if (spec->path) {
            if (auto refusal = refuse_path_value(name, *value, *spec->path)) throw OptionUsageError{std::move(*refusal)};
        }
        options.values.emplace(std::string(name), std::move(*value));
    }
    // Names are gathered in the order of the specs, so one message lists them together, as in
    // "--input, --output".
    std::string missing;
    for (const OptionSpec& spec : specs)
        if (spec.required && !options.values.contains(spec.name)) missing += (missing.empty() ? "" : ", ") + std::string(spec.name);
    if (!missing.empty()) throw OptionUsageError{"the following arguments are required: " + missing};
    return options;
}

// Anything but help is taken as a version request, so call this only when one of the two flags is
// set.
int print_help_or_version(std::ostream& out, const NamedOptions& parsed, std::string_view usage, std::string_view help) {
    if (parsed.help) {
        out << usage << help;
    } else {
        out << compiler::COMPILER_VERSION << '\n';
    }
    out << std::flush;
    return 0;
}

int report_usage_error(std::ostream& err, std::string_view usage, std::string_view program,
                       const OptionUsageError& error) {
    err << usage;
    // The reason can quote an argument and so goes through the escaping; the usage is written as
    // it stands, since escaping would turn its line feeds into visible text.
    write_line(err, std::string(program) + ": error: " + error.reason);
    err << std::flush;
    return USAGE_ERROR_STATUS;
}

}  // namespace veldrane::cli
