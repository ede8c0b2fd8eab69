// A small parser for a small grammar: options are long options with one value, given as
// "--name value" or "--name=value"; help and version act where they appear.
#include "cli/arguments.hpp"

#include <optional>
#include <string_view>

#include "cli/console.hpp"
#include "compiler/compile_world.hpp"

namespace veldrane::cli {
namespace {

// Turns the argument list into an Invocation to run or an EarlyExit to print, and prints nothing
// itself. The table in commands() drives parsing, help and the per-command usage line, so an
// option is added there together with its field in Invocation. The command names in program_usage
// and in two messages of parse_arguments are written out by hand and have to follow the table.
// parse_arguments makes one pass from left to right, then reports what can be judged only once all
// arguments are seen.
constexpr std::string_view PROGRAM = "veldrane";
constexpr std::string_view DESCRIPTION = "Compile engine-neutral terrain worlds from Orrelby viewer ZIPs.";
constexpr std::string_view EPILOG =
    "Run it through the launcher script ./veldrane in the project directory: on first use it\n"
    "installs the packages it needs and builds the program. Started without arguments at a\n"
    "terminal, it asks for a layout and a new output folder.\n";

struct OptionSpec {
    std::string_view name;
    std::string_view metavar;
    std::string_view help;
    // Names the string in Invocation that receives the value, so the parser needs no branch per
    // option.
    std::string Invocation::*field;
};

struct CommandSpec {
    Command command;
    std::string_view name;
    std::string_view help;
    std::vector<OptionSpec> options;
};

// Built on the first call and kept until the program ends, so the pointers and views that the
// parser takes into it stay valid.
const std::vector<CommandSpec>& commands() {
    static const std::vector<CommandSpec> COMMANDS = {
        {Command::compile,
         "compile",
         "Compile a layout into a new output directory",
         {{"--layout", "LAYOUT",
           "Layout v1/v2 JSON; ZIP paths are relative to this file; common sea level uses v2 sea_level_policy",
           &Invocation::layout},
          {"--output", "OUTPUT", "New output directory; existing paths are refused", &Invocation::output}}},
        {Command::validate, "validate", "Validate a compiled directory or world.json", {{"--input", "INPUT", "", &Invocation::input}}},
    };
    return COMMANDS;
}

std::string pad(std::string_view text, std::size_t width) {
    std::string padded(text);
    // Leaves at least two spaces after the text, even if that exceeds the width: 7 characters at
    // width 12 give 12, but 11 give 13.
    padded.resize(std::max(width, text.size() + 2), ' ');
    return padded;
}

std::string program_usage() { return "usage: " + std::string(PROGRAM) + " [-h] [--version] {compile,validate} ...\n"; }

std::string command_usage(const CommandSpec& spec) {
    std::string usage = "usage: " + std::string(PROGRAM) + " " + std::string(spec.name) + " [-h]";
    for (const auto& option : spec.options) usage += " " + std::string(option.name) + " " + std::string(option.metavar);
    return usage + "\n";
}

std::string program_help() {
    std::string help = program_usage() + "\n" + std::string(DESCRIPTION) + "\n\ncommands:\n";
    for (const auto& spec : commands()) help += "  " + pad(spec.name, 12) + std::string(spec.help) + "\n";
    help += "\noptions:\n";
    help += "  " + pad("-h, --help", 12) + "show this help message and exit\n";
    help += "  " + pad("--version", 12) + "show the program's version number and exit\n";
    return help + "\n" + std::string(EPILOG);
}

std::string command_help(const CommandSpec& spec) {
    std::string help = command_usage(spec) + "\n" + std::string(spec.help) + "\n\noptions:\n";
    // The width 17 is the longest entry, "--output OUTPUT" with 15 characters, plus the two spaces
    // that pad insists on.
    help += "  " + pad("-h, --help", 17) + "show this help message and exit\n";
    for (const auto& option : spec.options) {
        // An option with empty help text, such as --input, would end in padding, so trailing
        // spaces are cut.
        std::string line = "  " + pad(std::string(option.name) + " " + std::string(option.metavar), 17) + std::string(option.help);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        help += line + "\n";
    }
    return help;
}

// A null spec means that no command is known yet, and the program's own usage line is shown.
EarlyExit usage_error(const CommandSpec* spec, const std::string& reason) {
    const std::string usage = spec ? command_usage(*spec) : program_usage();
    const std::string prefix = spec ? std::string(PROGRAM) + " " + std::string(spec->name) : std::string(PROGRAM);
    // The reason quotes the user's arguments, which may hold any byte.
    return {USAGE_ERROR_STATUS, "", usage + prefix + ": error: " + console_text(reason) + "\n"};
}

bool is_help(std::string_view argument) { return argument == "-h" || argument == "--help"; }

}  // namespace

bool looks_like_option(std::string_view argument) { return argument.size() > 1 && argument.front() == '-'; }

// Judges the text alone. For a new file "out/", ".." and "a/.." are refused, while "out.." passes
// because no slash stands before the dots.
std::optional<std::string> refuse_path_value(std::string_view option, std::string_view value, PathUse use) {
    if (value.empty()) return "argument " + std::string(option) + ": expected one path, got an empty value";
    const bool names_directory = value.ends_with('/') || value == "." || value == ".." || value.ends_with("/.") ||
                                 value.ends_with("/..");
    if (use == PathUse::new_file && names_directory)
        return "argument " + std::string(option) + ": expected the path of a new file, got a directory: " +
               std::string(value);
    return std::nullopt;
}

std::optional<std::string> option_value(const std::vector<std::string>& args, std::size_t& i) {
    const std::string_view argument = args[i];
    const std::size_t equals = argument.find('=');
    // Splits at the first "=" only: "--layout=a=b" gives "a=b". "--layout=" gives an empty string,
    // not nothing, and refuse_path_value turns that down.
    if (equals != std::string_view::npos) return std::string(argument.substr(equals + 1));
    // The next argument is left alone if it looks like an option, so "--layout --output x" reports
    // a missing value for --layout. A path that begins with a dash therefore needs the "=" form.
    if (i + 1 < args.size() && !looks_like_option(args[i + 1])) return args[++i];
    return std::nullopt;
}

std::variant<Invocation, EarlyExit> parse_arguments(const std::vector<std::string>& args) {
    const CommandSpec* spec = nullptr;
    Invocation invocation{};
    std::vector<std::string_view> seen;
    // Only the first unknown argument is kept, and it is reported after the loop, so a later
    // --help still gets its answer.
    std::optional<std::string> unrecognized;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view argument = args[i];
        // Tested before anything else, so help wins over an unknown argument seen earlier, but not
        // over an error already returned, as for "--layout --help".
        if (is_help(argument)) return EarlyExit{0, spec ? command_help(*spec) : program_help(), ""};
        if (!spec) {
            // Recognized only before the command; after it, --version counts as an unknown
            // argument.
            if (argument == "--version") return EarlyExit{0, std::string(compiler::COMPILER_VERSION) + "\n", ""};
            if (looks_like_option(argument)) {
                if (!unrecognized) unrecognized = std::string(argument);
                continue;
            }
            for (const auto& candidate : commands())
                if (candidate.name == argument) spec = &candidate;
            if (!spec) return usage_error(nullptr, "invalid command '" + std::string(argument) + "' (choose from compile, validate)");
            continue;
        }

        const std::size_t equals = argument.find('=');
        // Without "=" the position is npos, and substr then yields the whole argument.
        const std::string_view name = argument.substr(0, equals);
        const OptionSpec* option = nullptr;
        for (const auto& candidate : spec->options)
            if (looks_like_option(argument) && candidate.name == name) option = &candidate;
        if (!option) {
            if (!unrecognized) unrecognized = std::string(argument);
            continue;
        }
        // May move i onto the value, so that the loop does not read the value as an argument of
        // its own.
        std::optional<std::string> value = option_value(args, i);
        if (!value) return usage_error(spec, "argument " + std::string(option->name) + ": expected one path");
        if (auto refusal = refuse_path_value(option->name, *value, PathUse::any)) return usage_error(spec, *refusal);
        // Comes after the value checks, so a repeated option with an empty value is reported for
        // the empty value.
        for (const auto& earlier : seen)
            if (earlier == option->name) return usage_error(spec, "argument " + std::string(option->name) + ": given more than once");
        seen.push_back(option->name);
        invocation.*(option->field) = std::move(*value);
    }

    // Comes before the checks for a missing command or option: "--foo" alone is reported as
    // unrecognized, with the program's usage because spec is still null.
    if (unrecognized) return usage_error(spec, "unrecognized argument: " + *unrecognized);
    if (!spec) return usage_error(nullptr, "a command is required (compile or validate)");
    // Collects every absent option, so a bare "compile" names "--layout, --output" in one message.
    std::string missing;
    for (const auto& option : spec->options) {
        bool given = false;
        for (const auto& earlier : seen) given = given || earlier == option.name;
        if (!given) missing += (missing.empty() ? "" : ", ") + std::string(option.name);
    }
    if (!missing.empty()) return usage_error(spec, "the following arguments are required: " + missing);
    invocation.command = spec->command;
    return invocation;
}

}  // namespace veldrane::cli
