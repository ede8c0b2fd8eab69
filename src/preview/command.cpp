// Options in the manner of veldrane's own ("--name value" or "--name=value"), the same
// refusal of existing outputs, and the same one-line errors and exit codes.
#include "preview/command.hpp"

#include <charconv>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "cli/arguments.hpp"
#include "cli/console.hpp"
#include "cli/main.hpp"
#include "cli/named_options.hpp"
#include "cli/program.hpp"
#include "compiler/compile_world.hpp"
#include "contracts/error.hpp"
#include "contracts/new_file.hpp"
#include "contracts/parent_directories.hpp"
#include "contracts/progress.hpp"
#include "preview/png_file.hpp"
#include "preview/render.hpp"
#include "preview/world_view.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::preview {

namespace fs = std::filesystem;

namespace {

// Turns the command line into a published picture. run_preview parses the arguments and answers
// help, version and usage errors itself; a complete set of options goes on to preview, which runs
// inside cli::run_reporting_errors. There the work passes from path to world view, image and PNG
// bytes, each step finishing before the next begins. The destination is written last, from bytes
// already complete in memory, so a failure while loading, drawing or encoding leaves no partial
// picture.
constexpr std::string_view USAGE =
    "usage: veldrane-preview [-h] [--version] --input INPUT --output OUTPUT [--width PIXELS]\n";
constexpr std::string_view HELP =
    "\nDraw a compiled world package as a top-down PNG picture, north up.\n\n"
    "options:\n"
    "  -h, --help        show this help message and exit\n"
    "  --version         show the program's version number and exit\n"
    "  --input INPUT     compiled world directory or its world.json; it is validated first\n"
    "  --output OUTPUT   new PNG file; existing paths are refused\n"
    "  --width PIXELS    picture width (default 2048, at most 16384); the height follows the world\n";

struct Options {
    std::string input;
    std::string output;
    std::uint32_t width = DEFAULT_WIDTH_PX;
};

// from_chars accepts neither a sign nor leading spaces, and a number too big for 32 bits sets
// error. The end check refuses trailing text: for "640px" the parse stops at the "p" with 640 in
// value, and the option is refused.
std::uint32_t parse_width(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > MAX_SIDE_PX)
        throw cli::OptionUsageError{"argument --width: expected a whole number of pixels from 1 to " + std::to_string(MAX_SIDE_PX)};
    return value;
}

// at() throws if a name is absent, so both paths must be present in parsed; run_preview calls this
// only after help and version have returned. Without --width the default set in Options stands.
Options read_options(const cli::NamedOptions& parsed) {
    Options options;
    options.input = parsed.values.at("--input");
    options.output = parsed.values.at("--output");
    if (const auto width = parsed.values.find("--width"); width != parsed.values.end())
        options.width = parse_width(width->second);
    return options;
}

// Where the picture went, and its size in pixels.
struct Drawn {
    fs::path output;
    std::uint32_t width = 0, height = 0;
};

// Validates, draws and publishes the picture.
Drawn preview(const Options& options) {
    // Settled before validation, so a path that is refused costs no reading or drawing.
    const fs::path output = contracts::new_output_path(options.output);
    const WorldView world = load_world_view(validation::validate_package(options.input));
    const std::uint32_t height = picture_height(world, options.width);
    // The width is already within bounds, so only the height can fail here. The check comes before
    // render allocates the image: a world ten times as deep as wide, drawn 2048 pixels wide, would
    // need 20480 rows.
    contracts::require(height <= MAX_SIDE_PX, [&] {
        return "Preview of " + std::to_string(options.width) + " by " + std::to_string(height) +
               " pixels exceeds " + std::to_string(MAX_SIDE_PX) + " pixels on a side";
    });
    contracts::progress("drawing the picture");
    const Image image = render(world, options.width);
    contracts::progress("writing the picture");
    const std::string png = encode_png(image);
    contracts::ParentDirectories parents(output.parent_path());  // as compile makes its output's
    contracts::publish_new_file(output, png);
    // Skipped when publishing throws, in which case parents is destroyed without keep() having
    // been called.
    parents.keep();
    return {output, image.width, image.height};
}

}  // namespace

int run_preview(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options options;
    try {
        const cli::NamedOptions parsed = cli::parse_named_options(args, {{"--input", true, cli::PathUse::any},
                                                                         {"--output", true, cli::PathUse::new_file},
                                                                         {"--width", false}});
        if (parsed.help || parsed.version) return cli::print_help_or_version(out, parsed, USAGE, HELP);
        options = read_options(parsed);
    } catch (const cli::OptionUsageError& error) {
        return cli::report_usage_error(err, USAGE, "veldrane-preview", error);
    }
    // Outside the try block above, so failures of the work itself take this path and not the usage
    // report.
    return cli::run_reporting_errors("drawing the preview", [&] {
        const Drawn drawn = preview(options);
        contracts::clear_progress();
        const std::string line = "Wrote " + drawn.output.string() + " (" + std::to_string(drawn.width) + " by " +
                                 std::to_string(drawn.height) + " pixels).";
        return cli::write_output(out, err, cli::console_text(line) + "\n",
                                 "the picture is published at " + drawn.output.string());
    }, err);
}

int launch(int argc, char** argv) { return cli::run_program(argc, argv, run_preview); }

}  // namespace veldrane::preview
