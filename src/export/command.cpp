// The export command takes the conventions of veldrane-preview: named options, a refused
// existing output, the package validated before anything is written, one new file published
// whole, one line on success, one error line and exit codes 1, 2 and 130.
#include "export/command.hpp"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <iostream>

#include "cli/console.hpp"
#include "cli/launcher.hpp"
#include "cli/main.hpp"
#include "cli/named_options.hpp"
#include "compiler/compile_world.hpp"
#include "contracts/error.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/number_text.hpp"
#include "contracts/progress.hpp"
#include "export/glb.hpp"
#include "export/heightmap.hpp"
#include "export/world.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view USAGE =
    "usage: veldrane-export [-h] [--version] --input INPUT --output OUTPUT --format FORMAT\n";
constexpr std::string_view HELP =
    "\nWrite a compiled world package as one new file that other tools read.\n\n"
    "options:\n"
    "  -h, --help        show this help message and exit\n"
    "  --version         show the program's version number and exit\n"
    "  --input INPUT     compiled world directory or its world.json; it is validated first\n"
    "  --output OUTPUT   new file; existing paths are refused\n"
    "  --format FORMAT   glb     binary glTF 2.0: a mesh per patch, water, scenery nodes\n"
    "                    png16   16-bit grayscale heightmap of the world grid\n"
    "                    tiff32  32-bit float heightmap of the world grid\n"
    "                    html    a page that shows the world in a browser\n"
    "\nSee docs/export.md.\n";

enum class Format { glb, png16, tiff32, html };
constexpr std::array<std::string_view, 4> FORMAT_NAMES = {"glb", "png16", "tiff32", "html"};

struct Options {
    std::string input;
    std::string output;
    Format format = Format::glb;
};

Format parse_format(const std::string& name) {
    for (std::size_t i = 0; i < FORMAT_NAMES.size(); ++i)
        if (FORMAT_NAMES[i] == name) return static_cast<Format>(i);
    throw cli::OptionUsageError{"argument --format: invalid choice: '" + name + "' (choose from glb, png16, tiff32, html)"};
}

std::string glb_line(const fs::path& output, const GlbSummary& glb) {
    std::string line = "Wrote " + output.string() + " (glb, " + std::to_string(glb.patches) + " patch meshes, " +
                       std::to_string(glb.terrain_vertices) + " vertices, " + std::to_string(glb.scenery_nodes) +
                       " scenery nodes; ";
    if (glb.seam_vertices == 0) return line + "no seams).";
    return line + "seam normals within " + contracts::general_format(glb.largest_seam_angle_deg) +
           " degrees of their inner neighbours).";
}

std::string export_world(const Options& options) {
    const fs::path output = fs::absolute(options.output);
    contracts::require(fs::symlink_status(output).type() == fs::file_type::not_found,
                       "Output already exists: " + output.string());
    contracts::require(options.format != Format::html, [&] {
        return "Format " + std::string(FORMAT_NAMES[static_cast<std::size_t>(options.format)]) + " is not built yet";
    });
    const World world = load_world(validation::validate_package(options.input));
    fs::create_directories(output.parent_path());  // as compile does for its output
    if (options.format == Format::png16) return png16_line(output, write_png16(world.grid, output));
    if (options.format == Format::tiff32) return tiff32_line(output, write_tiff32(world.grid, output));
    return glb_line(output, write_glb(world, output));
}

}  // namespace

int run_export(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options options;
    try {
        const cli::NamedOptions parsed =
            cli::parse_named_options(args, {"--input", "--output", "--format"}, {"--input", "--output", "--format"});
        if (parsed.help || parsed.version) {
            out << (parsed.help ? std::string(USAGE) + std::string(HELP) : std::string(compiler::COMPILER_VERSION) + "\n")
                << std::flush;
            return 0;
        }
        options.input = parsed.values.at("--input");
        options.output = parsed.values.at("--output");
        options.format = parse_format(parsed.values.at("--format"));
    } catch (const cli::OptionUsageError& error) {
        err << USAGE;
        cli::write_line(err, "veldrane-export: error: " + error.reason);
        err << std::flush;
        return cli::USAGE_ERROR_STATUS;
    }
    return cli::run_reporting_errors("exporting the world", [&] {
        const std::string done = export_world(options);
        contracts::clear_progress();
        cli::write_line(out, done);
        out << std::flush;
        return 0;
    }, err);
}

int launch(int argc, char** argv) {
    contracts::install_interrupt_handler();
    contracts::enable_progress(::isatty(STDERR_FILENO) == 1);
    try {
        return run_export(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), std::cout, std::cerr);
    } catch (const contracts::Interrupted&) {
        return cli::cancelled(std::cout, std::cerr);
    }
}

}  // namespace veldrane::exporter
