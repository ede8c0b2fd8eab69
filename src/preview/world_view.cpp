// Reads an accepted package back into plain records: the descriptor for the lattice and
// water, each heightfield into a grid, each source's compiled scenery into points.
#include "preview/world_view.hpp"

#include <cmath>
#include <map>
#include <string_view>

#include "contracts/interrupt.hpp"
#include "contracts/json.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/progress.hpp"
#include "contracts/safe_path.hpp"
#include "preview/heightfield_text.hpp"

namespace veldrane::preview {

namespace fs = std::filesystem;
using contracts::Json;

namespace {

// Samples along an extent: the bounds are whole cells of the spacing.
std::size_t samples(double from_m, double to_m, double spacing_m) {
    return static_cast<std::size_t>(std::llround((to_m - from_m) / spacing_m)) + 1;
}

Point point_of(const Json& pair) { return {pair[0].as_number(), pair[1].as_number()}; }

Point position_of(const Json& item) { return {item.at("x_m").as_number(), item.at("z_m").as_number()}; }

void add_polylines(std::vector<Polyline>& into, const Json& items) {
    for (const Json& item : items.as_array()) {
        const Json* points = item.find("points");
        if (points == nullptr) continue;
        Polyline line;
        line.reserve(points->as_array().size());
        for (const Json& pair : points->as_array()) line.push_back(point_of(pair));
        into.push_back(std::move(line));
    }
}

void add_positions(std::vector<Point>& into, const Json& items) {
    for (const Json& item : items.as_array())
        if (item.find("x_m") != nullptr) into.push_back(position_of(item));
}

void add_scenery(SceneryView& view, const Json& scenery) {
    add_polylines(view.place_regions, scenery.at("place_regions"));
    add_polylines(view.land_use_regions, scenery.at("land_use_regions"));
    add_polylines(view.roads, scenery.at("roads"));
    add_polylines(view.hedgerows, scenery.at("hedgerows"));
    add_positions(view.prefabs, scenery.at("prefab_instances"));
    add_positions(view.vegetation, scenery.at("vegetation_instances"));
    add_positions(view.vegetation, scenery.at("imported_vegetation"));
}

}  // namespace

WorldView load_world_view(const fs::path& input) {
    const fs::path absolute = fs::absolute(input);
    const fs::path descriptor = fs::is_directory(absolute) ? absolute / "world.json" : absolute;
    const fs::path root = descriptor.parent_path();
    const Json world = contracts::read_json(descriptor);

    WorldView view;
    view.spacing_m = world.at("spacing_m").as_number();
    view.width_m = world.at("bounds_m").at("max_x").as_number();
    view.depth_m = world.at("bounds_m").at("max_z").as_number();
    view.lattice_rows = static_cast<std::size_t>(2 * world.at("rows").as_integer() - 1);
    view.lattice_columns = static_cast<std::size_t>(2 * world.at("columns").as_integer() - 1);

    std::map<std::string, double, std::less<>> water;
    for (const Json& region : world.at("water_regions").as_array())
        water.emplace(region.at("patch_id").as_string(), region.at("level_m").as_number());

    const auto& patches = world.at("patches").as_array();
    for (const Json& entry : patches) {
        contracts::check_interrupt();
        contracts::progress("reading heightfield", view.patches.size() + 1, patches.size());
        PatchView patch;
        patch.kind = geometry::parse_kind(entry.at("kind").as_string()).value();
        patch.lattice_row = static_cast<std::size_t>(entry.at("lattice_row").as_integer());
        patch.lattice_column = static_cast<std::size_t>(entry.at("lattice_column").as_integer());
        const Json& bounds = entry.at("bounds_m");
        patch.min_x_m = bounds.at("min_x").as_number();
        patch.min_z_m = bounds.at("min_z").as_number();
        patch.max_x_m = bounds.at("max_x").as_number();
        patch.max_z_m = bounds.at("max_z").as_number();
        patch.heights = read_heightfield(contracts::package_path(root, entry.at("terrain").at("path")),
                                         samples(patch.min_x_m, patch.max_x_m, view.spacing_m),
                                         samples(patch.min_z_m, patch.max_z_m, view.spacing_m));
        if (auto level = water.find(entry.at("id").as_string()); level != water.end())
            patch.water_level_m = level->second;
        view.patches.push_back(std::move(patch));
    }
    for (const Json& source : world.at("sources").as_array()) {
        contracts::check_interrupt();
        add_scenery(view.scenery, contracts::read_json(contracts::package_path(root, source.at("scenery").at("path"))));
    }
    return view;
}

}  // namespace veldrane::preview
