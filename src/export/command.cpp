// The export command takes the conventions of veldrane-preview: named options, a refused
// existing output, the package validated before anything is written, one new file published
// whole, one line on success, one error line and exit codes 1, 2 and 130.
#include "export/command.hpp"

#include <array>
#include <charconv>
#include <filesystem>

#include "cli/console.hpp"
#include "cli/main.hpp"
#include "cli/named_options.hpp"
#include "cli/program.hpp"
#include "compiler/compile_world.hpp"
#include "contracts/error.hpp"
#include "contracts/new_file.hpp"
#include "contracts/number_text.hpp"
#include "contracts/parent_directories.hpp"
#include "contracts/progress.hpp"
#include "export/gltf/glb.hpp"
#include "export/lod/simplified_terrain.hpp"
#include "export/raster/heightmap.hpp"
#include "export/tiles/tileset.hpp"
#include "export/html/html_grid.hpp"
#include "export/html/html_page.hpp"
#include "export/kits/kits.hpp"
#include "export/layers/layers_folder.hpp"
#include "export/world.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {

namespace fs = std::filesystem;

namespace {

// Stands alone ahead of a usage error and ahead of HELP in the help text, so it ends its own line
// and HELP begins with a blank one.
constexpr std::string_view USAGE =
    "usage: veldrane-export [-h] [--version] --input INPUT --output OUTPUT --format FORMAT [--max-vertices N]\n";
// The limits and the default of --max-vertices are typed out here, while the messages of
// parse_max_vertices take theirs from the constants: a changed constant has to be changed in this
// text by hand.
constexpr std::string_view HELP =
    "\nWrite a compiled world package as a new file or folder that other tools read.\n\n"
    "options:\n"
    "  -h, --help        show this help message and exit\n"
    "  --version         show the program's version number and exit\n"
    "  --input INPUT     compiled world directory or its world.json; it is validated first\n"
    "  --output OUTPUT   new file (a new folder for 3dtiles, layers, unreal and unity); existing\n"
    "                    paths are refused\n"
    "  --format FORMAT   glb     binary glTF 2.0: a mesh per patch, water, scenery nodes\n"
    "                    png16   16-bit grayscale heightmap of the world grid\n"
    "                    tiff32  32-bit float heightmap of the world grid\n"
    "                    html    a page that shows the world in 3D in a browser\n"
    "                    3dtiles a 3D Tiles 1.1 tileset: a quadtree of glb tiles, simplified above\n"
    "                            the full-resolution leaves\n"
    "                    layers  a new folder: material weight maps, splat packs and\n"
    "                            georeferenced rasters of the world grid\n"
    "                    unreal  a new folder: Unreal Engine 5 landscape tiles, weight maps and\n"
    "                            the import steps\n"
    "                    unity   a new folder: Unity terrain tiles, splat maps and the import steps\n"
    "  --max-vertices N  html: draw at most N terrain vertices (default 2000000, from 4 to\n"
    "                    16777216); the world grid is sampled at one stride that keeps within it\n"
    "                    glb: simplify the patch meshes by error to at most N vertices in all\n"
    "                    (at least 4), every patch border vertex kept\n"
    "\nSee docs/export.md.\n";

// The order is tied to FORMAT_NAMES: parse_format turns an index in that array into a Format by a
// cast, so a new format goes at the same place in both. For example "3dtiles" is at index 4, which
// is Format::tiles.
enum class Format { glb, png16, tiff32, html, tiles, layers, unreal, unity };
constexpr std::array<std::string_view, 8> FORMAT_NAMES = {"glb",     "png16",  "tiff32", "html",
                                                          "3dtiles", "layers", "unreal", "unity"};

struct Options {
    std::string input;
    std::string output;
    Format format = Format::glb;
    // Always holds a usable number, so it can't tell whether the option was given; for glb that is
    // what simplify records.
    std::uint64_t max_vertices = DEFAULT_MAX_VERTICES;
    bool simplify = false;  // glb within max_vertices
};

// Compares the whole name exactly, capitals included, so "GLB" or an empty name is refused.
Format parse_format(const std::string& name) {
    for (std::size_t i = 0; i < FORMAT_NAMES.size(); ++i)
        if (FORMAT_NAMES[i] == name) return static_cast<Format>(i);
    // The choices are spelled out rather than joined from FORMAT_NAMES, so a new format must be
    // added here too.
    throw cli::OptionUsageError{"argument --format: invalid choice: '" + name +
                                "' (choose from glb, png16, tiff32, html, 3dtiles, layers, unreal, unity)"};
}

std::uint64_t parse_max_vertices(std::string_view text, Format format) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // All three tests are needed. from_chars reports an error for empty text, a sign, a leading
    // space or a number beyond 64 bits, but it accepts the digits of "12x" and stops at the x,
    // which only the comparison of end shows. A value such as 3 parses well and fails the minimum.
    const bool whole = error == std::errc() && end == text.data() + text.size() && value >= MIN_MAX_VERTICES;
    if (format == Format::glb && !whole)
        throw cli::OptionUsageError{"argument --max-vertices: expected a whole number of at least " +
                                    std::to_string(MIN_MAX_VERTICES)};
    if (!whole || value > MAX_MAX_VERTICES)
        throw cli::OptionUsageError{"argument --max-vertices: expected a whole number from " +
                                    std::to_string(MIN_MAX_VERTICES) + " to " + std::to_string(MAX_MAX_VERTICES)};
    return value;
}

std::string html_line(const fs::path& output, const HtmlSummary& html) {
    return "Wrote " + output.string() + " (html, " + std::to_string(html.patches) + " patches at stride " +
           std::to_string(html.stride) + ": " + std::to_string(html.drawn_columns) + " by " +
           std::to_string(html.drawn_rows) + " vertices, " + std::to_string(html.terrain_triangles) +
           " terrain triangles, " + std::to_string(html.scenery_items) + " scenery items; " +
           std::to_string(html.bytes) + " bytes).";
}

// Puts the line together from a fixed start, an optional part on simplification and one of two
// endings. A full-resolution world without seams could give "Wrote w.glb (glb, 4 patch meshes,
// 1000 vertices, 12 scenery nodes; no seams)."
std::string glb_line(const fs::path& output, const GlbSummary& glb) {
    std::string line = "Wrote " + output.string() + " (glb, " + std::to_string(glb.patches) + " patch meshes, " +
                       std::to_string(glb.terrain_vertices) + " vertices, ";
    // The error is an optional value: when it is set, even to zero, the line also names the vertex
    // count before simplification.
    if (glb.max_vertical_error_m)
        line += "simplified from " + std::to_string(glb.full_vertices) + " with a largest vertical error of " +
                contracts::general_format(*glb.max_vertical_error_m) + " m, ";
    line += std::to_string(glb.scenery_nodes) + " scenery nodes; ";
    // With no seam vertices there is no angle to report, so the line ends here.
    if (glb.seam_vertices == 0) return line + "no seams).";
    return line + "seam normals within " + contracts::general_format(glb.largest_seam_angle_deg) +
           " degrees of their inner neighbours).";
}

std::string tiles_line(const fs::path& output, const TilesetSummary& tiles) {
    return "Wrote " + output.string() + " (3dtiles, " + std::to_string(tiles.tiles) + " tiles in " +
           std::to_string(tiles.levels) + " levels, " + std::to_string(tiles.vertices) +
           " vertices; geometric error " + contracts::general_format(tiles.root_geometric_error_m) +
           " m at the root; " + std::to_string(tiles.bytes) + " bytes).";
}

// Writes the file and returns the line that says what it holds.
std::string write_format(const World& world, const fs::path& output, const Options& options) {
    // Each writer runs as an argument of its line function, so a line exists only once its writer
    // has returned. There is no default case, which lets a compiler warn about a format left out.
    switch (options.format) {
        case Format::png16: return png16_line(output, write_png16(world.grid, output));
        case Format::tiff32: return tiff32_line(output, write_tiff32(world.grid, output));
        case Format::html: return html_line(output, write_html(world, output, options.max_vertices));
        case Format::tiles: return tiles_line(output, write_tileset(world, output));
        case Format::layers: return layers_line(output, write_layers(world, output));
        case Format::unreal: return kit_line(output, write_unreal_kit(world, output));
        case Format::unity: return kit_line(output, write_unity_kit(world, output));
        // Leaves the switch because glb has two forms, told apart by simplify below.
        case Format::glb: break;
    }
    if (!options.simplify) return glb_line(output, write_glb(world, output));
    // Passed on by address, so it is a named local that outlives the call to write_glb.
    const SimplifiedTerrain terrain = simplify_terrain(world.grid, options.max_vertices);
    return glb_line(output, write_glb(world, output, &terrain));
}

// What was written: the file, and the line that says so.
struct Written {
    fs::path output;
    // Holds the path as it is; run_export passes the whole line through console_text before it is
    // printed.
    std::string line;
};

// The steps go from refusals to writing: the output path is settled first, so a path refused there
// costs no validation or loading of the package.
Written export_world(const Options& options) {
    const fs::path output = contracts::new_output_path(options.output);
    // The heightmaps hold the terrain only: they read neither the boundaries nor the scenery.
    const bool heightmap = options.format == Format::png16 || options.format == Format::tiff32;
    const World world = load_world(validation::validate_package(options.input),
                                   heightmap ? WorldParts::terrain : WorldParts::everything);
    // Comes after load_world, so a package that fails validation ends the command before the
    // output's parent directories are dealt with.
    contracts::ParentDirectories parents(output.parent_path());  // as compile makes its output's
    Written written{output, write_format(world, output, options)};
    // Reached only when write_format has returned; if it throws, parents is destroyed without
    // having been told to keep the directories.
    parents.keep();
    return written;
}

}  // namespace

// Works in two stages with separate error reports: option mistakes are caught here and shown with
// the usage text, while failures of the export itself go through run_reporting_errors.
int run_export(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options options;
    try {
        const cli::NamedOptions parsed = cli::parse_named_options(
            args, {{"--input", true, cli::PathUse::any}, {"--output", true, cli::PathUse::new_file}, {"--format"},
                   {"--max-vertices", false}});
        // Must precede the lookups below, since at() throws for an option that is not there and a
        // request for help need not name any.
        if (parsed.help || parsed.version) return cli::print_help_or_version(out, parsed, USAGE, HELP);
        options.input = parsed.values.at("--input");
        options.output = parsed.values.at("--output");
        // Read before --max-vertices whatever their order on the command line, because the format
        // decides whether that option is allowed and how it is checked.
        options.format = parse_format(parsed.values.at("--format"));
        // Without the option html draws with the default limit, and glb is written at full
        // resolution because simplify stays false.
        if (const auto given = parsed.values.find("--max-vertices"); given != parsed.values.end()) {
            if (options.format != Format::html && options.format != Format::glb)
                throw cli::OptionUsageError{"argument --max-vertices: only with --format glb or html"};
            options.max_vertices = parse_max_vertices(given->second, options.format);
            options.simplify = options.format == Format::glb;
        }
    } catch (const cli::OptionUsageError& error) {
        return cli::report_usage_error(err, USAGE, "veldrane-export", error);
    }
    return cli::run_reporting_errors("exporting the world", [&] {
        // The export is complete before its line is printed, so trouble with the output stream
        // doesn't undo it; the last argument of write_output says where the file is.
        const Written written = export_world(options);
        contracts::clear_progress();
        return cli::write_output(out, err, cli::console_text(written.line) + "\n",
                                 "the file is published at " + written.output.string());
    }, err);
}

// Hands run_export over as a function that takes its arguments and streams as parameters, so it
// can also be called directly with other streams.
int launch(int argc, char** argv) { return cli::run_program(argc, argv, run_export); }

}  // namespace veldrane::exporter
