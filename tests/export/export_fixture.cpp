// Worlds made with the shared world writer and compiled by the real compiler.
#include "export_fixture.hpp"

#include "compiler/compile_world.hpp"
#include "contracts/schema_catalog.hpp"
#include "export/gltf/glb.hpp"
#include "export/world.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter::testing {

// Builds test worlds and carries them through the whole export path. compile_world_package writes
// sources and compiles them, and the path it returns is what export_and_read validates, loads,
// writes as glb and parses again. set_ribbon_lines edits one source bundle in memory, so it has to
// run before the sources are written, for example from the amend hook of the options passed as
// base.
std::filesystem::path compile_world_package(const std::filesystem::path& directory, int rows, int columns,
                                            std::int64_t points_x, std::int64_t points_z, double spacing_m,
                                            int gap_cells, const test_support::WorldOptions& base) {
    contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
    // Copied so that the arguments replace the grid, spacing and transition width while the rest
    // of base, such as its amend hook, still applies.
    test_support::WorldOptions options = base;
    options.rows = rows;
    options.columns = columns;
    options.bundle.shape.points_x = points_x;
    options.bundle.shape.points_z = points_z;
    options.bundle.shape.spacing_m = spacing_m;
    // The width as the layout's author writes it: the shortest text of gap x spacing.
    options.transition_width_m = gap_cells * spacing_m;
    const std::filesystem::path package = directory / "package";
    compiler::compile_world(test_support::write_world(directory, options), package);
    return package;
}

// The bundle must already hold a prefab instance, since the first one is changed in place.
void set_ribbon_lines(test_support::BundleFixture& bundle) {
    using contracts::Json;
    using contracts::JsonArray;
    using contracts::JsonObject;
    // A null width leaves width_m out, which keeps a missing width distinct from a zero one.
    const auto line = [](const char* id, JsonArray points, Json width) {
        JsonObject item{{"id", id}, {"points", std::move(points)}};
        if (!width.is_null()) item.set("width_m", std::move(width));
        return Json(std::move(item));
    };
    const auto at = [](double x, double z) { return Json(JsonArray{Json(x), Json(z)}); };
    // The second piece of "bend" has no length. "north-edge" runs at z 0.5, so a 4 m ribbon would
    // reach z -1.5, off the terrain, unless its ends are moved.
    bundle.runtime.as_object().set(
        "roads", JsonArray{line("straight", {at(3.3, 5.1), at(27.7, 9.9)}, 6.5),
                           line("bend", {at(4.1, 4.3), at(20.2, 4.3), at(20.2, 4.3), at(20.2, 18.7), at(9.0, 12.5)}, {}),
                           line("north-edge", {at(1.0, 0.5), at(29.0, 0.5)}, 0),
                           line("wide", {at(6.0, 6.0), at(12.0, 7.0)}, 500),
                           line("named-width", {at(6.0, 16.0), at(26.0, 17.0)}, "wide"),
                           line("dot", {at(8.0, 8.0), at(8.0, 8.0)}, {})});
    bundle.runtime.as_object().set(
        "hedgerows", JsonArray{line("hedge", {at(2.0, 19.0), at(14.0, 11.0), at(29.0, 19.5)}, {}),
                               line("broad-hedge", {at(25.0, 2.0), at(25.0, 15.0)}, 2.5)});
    // The prefab faces a road of the source.
    bundle.runtime.at("prefab_instances").as_array().front().as_object().set("frontage_road_id", "straight");
}

Glb export_and_read(const std::filesystem::path& package, const std::filesystem::path& output) {
    write_glb(load_world(validation::validate_package(package)), output);
    return read_glb(output);
}

}  // namespace veldrane::exporter::testing
