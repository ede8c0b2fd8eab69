// The compile command: paths are fixed and the output name is claimed before anything is
// read, then the layout and every bundle are loaded and checked as one world grid.
#include "compiler/compile_world.hpp"

#include <vector>

#include "bundle/bundle.hpp"
#include "compiler/layout.hpp"
#include "compiler/world_grid.hpp"
#include "contracts/error.hpp"
#include "contracts/interrupt.hpp"

namespace veldrane::compiler {
namespace {

namespace fs = std::filesystem;
using contracts::Json;

// Absolute against the current directory and lexically normal, links left unresolved:
// the output is named as the user wrote it, not as the file system resolves it.
fs::path absolute_path(const fs::path& path) {
    fs::path normal = fs::absolute(path).lexically_normal();
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

}  // namespace

Json compile_world(const fs::path& layout_path, const fs::path& output) {
    const fs::path layout_file = absolute_path(layout_path);
    const fs::path target = absolute_path(output);
    // symlink_status, not status: a dangling link is something that exists at the path.
    contracts::require(!fs::exists(fs::symlink_status(target)), "Output already exists: " + target.string());

    const Json layout = load_layout(layout_file);
    const Json policy = sea_level_policy(layout);

    std::vector<bundle::Bundle> bundles;
    for (const Json& entry : layout.at("bundles").as_array()) {
        contracts::check_interrupt();
        bundles.push_back(bundle::load_bundle(entry, layout_file.parent_path()));
    }

    require_uniform_bundles(bundles);
    const Json& reference = *bundles.front().metadata;
    const std::int64_t gap = gap_cells(layout.at("transition_width_m"), reference.at("terrain_spacing_m"));
    const Json& points = reference.at("elevation_points");
    const Json& last = layout.at("bundles").as_array().back();  // sorted: the largest row and column
    require_point_budget(static_cast<std::uint64_t>(last.at("row").as_integer()) + 1,
                         static_cast<std::uint64_t>(last.at("column").as_integer()) + 1,
                         static_cast<std::uint64_t>(points.at("x").as_integer()),
                         static_cast<std::uint64_t>(points.at("z").as_integer()), static_cast<std::uint64_t>(gap));
    (void)policy;
    throw contracts::CompilerError("World compilation is not available yet: " + std::to_string(bundles.size()) +
                                   " bundles checked");
}

}  // namespace veldrane::compiler
