// An accepted package turned into plain records: the descriptor for the lattice and water,
// the grids validation read, each source's compiled scenery into points.
#include "preview/world_view.hpp"

#include <map>
#include <string_view>
#include <utility>

#include "contracts/interrupt.hpp"
#include "contracts/json.hpp"
#include "validation/package_file.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::preview {

using contracts::Json;

namespace {

// Coordinates are taken as they stand: compile_scenery has already added the patch origin to every
// pair, so adding it again here would shift the outlines twice.
Point point_of(const Json& pair) { return {pair[0].as_number(), pair[1].as_number()}; }

Point position_of(const Json& item) { return {item.at("x_m").as_number(), item.at("z_m").as_number()}; }

// Appends one polyline per item and leaves out an item without points; a region's outline is
// stored as listed, with no closing point added.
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

// Only x_m decides whether an item is placed; position_of then reads z_m without a test, so the
// two must come together.
void add_positions(std::vector<Point>& into, const Json& items) {
    for (const Json& item : items.as_array())
        if (item.find("x_m") != nullptr) into.push_back(position_of(item));
}

// Runs once per source and only appends, so the lists grow across sources and do not record which
// source an entry came from.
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

// Takes the package over: world refers into its descriptor until the return, while the grids are
// moved out, so the caller must not expect heights in it afterwards.
WorldView load_world_view(validation::ValidatedPackage&& package) {
    const Json& world = package.descriptor;
    WorldView view;
    view.spacing_m = world.at("spacing_m").as_number();
    view.width_m = world.at("bounds_m").at("max_x").as_number();
    view.depth_m = world.at("bounds_m").at("max_z").as_number();
    view.lattice_rows = static_cast<std::size_t>(package.lattice_rows);
    view.lattice_columns = static_cast<std::size_t>(package.lattice_columns);

    // Levels are indexed by patch before the patches are walked, so each patch needs one lookup.
    // emplace keeps the first level if a patch_id were to appear twice.
    std::map<std::string, double, std::less<>> water;
    for (const Json& region : world.at("water_regions").as_array())
        water.emplace(region.at("patch_id").as_string(), region.at("level_m").as_number());

    for (const Json& entry : world.at("patches").as_array()) {
        PatchView patch;
        // value() has no fallback, so a kind that does not parse raises rather than being drawn as
        // the default source kind.
        patch.kind = geometry::parse_kind(entry.at("kind").as_string()).value();
        patch.lattice_row = static_cast<std::size_t>(entry.at("lattice_row").as_integer());
        patch.lattice_column = static_cast<std::size_t>(entry.at("lattice_column").as_integer());
        const Json& bounds = entry.at("bounds_m");
        patch.min_x_m = bounds.at("min_x").as_number();
        patch.min_z_m = bounds.at("min_z").as_number();
        patch.max_x_m = bounds.at("max_x").as_number();
        patch.max_z_m = bounds.at("max_z").as_number();
        const std::string& id = entry.at("id").as_string();
        // Validation is done with the grids: each leaves the package without a copy.
        patch.heights = std::move(*package.heights.at(id));
        // A patch without a water region keeps an empty optional, which stays distinct from water
        // at level 0.
        if (auto level = water.find(id); level != water.end()) patch.water_level_m = level->second;
        view.patches.push_back(std::move(patch));
    }
    package.heights.clear();
    for (const Json& source : world.at("sources").as_array()) {
        // Checked before each source, so a stop request takes effect between scenery files instead
        // of after the last one.
        contracts::check_interrupt();
        // Read again through the digest validation checked, so the picture shows what it accepted.
        add_scenery(view.scenery, validation::read_checked(package.root, source.at("scenery")));
    }
    return view;
}

}  // namespace veldrane::preview
