// The parts of a kit's manifest and instructions that do not depend on the engine.
#include "export/kits/kit_document.hpp"

#include "compiler/compile_world.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/schema_catalog.hpp"
#include "export/output_file.hpp"
#include "export/world.hpp"

namespace veldrane::exporter {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

std::string number_text(double value) { return contracts::float_text(value); }

// The extent is given in vertices, not cells: 1009 points at a spacing of 2 m span 1008 x 2 = 2016
// m.
Json world_member(const World& world) {
    return JsonObject{{"name", world.name},
                      {"spacing_m", world.grid.spacing_m()},
                      {"points_x", world.grid.points_x()},
                      {"points_z", world.grid.points_z()},
                      {"lowest_m", world.grid.lowest_m()},
                      {"highest_m", world.grid.highest_m()}};
}

// The 65536 samples leave 65535 steps between the two ends, hence the divisor: heights from 0 to
// 655.35 m give a step of 0.01 m and an error of at most 0.005 m. On a level world the step is 0
// and the rule's division would be 0 / 0, so the rule text names sample 0 for that case.
Json height_mapping(double lowest_m, double highest_m) {
    return JsonObject{{"value_0_m", lowest_m},
                      {"value_65535_m", highest_m},
                      {"step_m", (highest_m - lowest_m) / 65535.0},
                      {"rule", "sample = round_half_to_even((h - value_0_m) / (value_65535_m - value_0_m) * 65535); "
                               "h = value_0_m + sample / 65535 * (value_65535_m - value_0_m), within step_m / 2; "
                               "0 everywhere on a level world"}};
}

Json padding_member(std::int64_t points_x, std::int64_t points_z, std::int64_t landscape_x, std::int64_t landscape_z) {
    // Indices count from 0, so the world's point count is also the first padded index. `end` is
    // exclusive while the pair written is inclusive: 1000 points in a landscape of 1009 give
    // [1000, 1008], and 1009 in 1009 give null.
    const auto range = [](std::int64_t first, std::int64_t end) -> Json {
        if (first >= end) return nullptr;
        return integer_pair(first, end - 1);
    };
    return JsonObject{{"columns", range(points_x, landscape_x)},
                      {"rows", range(points_z, landscape_z)},
                      {"heights", "the nearest world edge sample, repeated outward"},
                      {"weights", "layer outside 255, every other layer 0"}};
}

Json number_pair(double a, double b) { return JsonArray{Json(a), Json(b)}; }
// Grid indices stay integers here and never pass through a double, unlike the values of
// number_pair.
Json integer_pair(std::int64_t a, std::int64_t b) { return JsonArray{Json(a), Json(b)}; }

// Keeps the order and any duplicates; no texts give an empty array, not null.
Json text_list(const std::vector<std::string>& texts) {
    JsonArray list;
    for (const std::string& text : texts) list.emplace_back(text);
    return list;
}

void write_manifest(const compiler::StagingDirectory& stage, const Json& manifest, const char* definition) {
    // Checked before the file is opened, so a manifest that fails by exception leaves no
    // import.json behind. `definition` is joined directly after the '#', so it must be the whole
    // fragment.
    contracts::validate_schema(manifest, std::string("kit-import-v1.schema.json#") + definition, "import.json");
    write_stage_text(stage, "import.json", contracts::json_bytes(manifest));
}

void write_stage_text(const compiler::StagingDirectory& stage, const std::filesystem::path& relative,
                      std::string_view text) {
    OutputFile file(stage, relative);
    file.write(text);
    // Reached only when the write did not throw.
    file.finish();
}

std::string scenery_section(const World& world, const std::string& kit_to_package) {
    // Integer division picks the lower middle vertex when a side has an even number of points:
    // 1009 points give 504, 1000 give 499.
    const std::int64_t cx = (world.grid.points_x() - 1) / 2, cz = (world.grid.points_z() - 1) / 2;
    const double spacing = world.grid.spacing_m();
    // The same offsets in metres serve both the subtraction and the root node's position below, so
    // the two cancel: index 504 at 2 m gives 1008.0.
    const std::string ox = number_text(static_cast<double>(cx) * spacing);
    const std::string oz = number_text(static_cast<double>(cz) * spacing);
    // `kit_to_package` goes in verbatim as its own paragraph, and has to yield the x_package,
    // y_package and z_package that the next formula uses.
    return "## Scenery\n\n"
           "This kit holds the terrain only. Roads, hedgerows, prefabs, vegetation and water are in the glb export of "
           "the same world package (`veldrane-export --format glb`), in the same place over the same ground.\n\n"
           "The glb's frame is the package's moved so that the world's centre vertex, grid index (" +
           std::to_string(cx) + ", " + std::to_string(cz) +
           "), is at the origin: x east, y up, z south, metres. From this kit's frame:\n\n" + kit_to_package +
           "\n\nand then glb (x, y, z) = (x_package - " + ox + ", y_package, z_package - " + oz +
           "). Put the glb's root node at the package point (" + ox + ", 0, " + oz +
           ") in this kit's frame, with no rotation or scale of its own beyond the importer's axis conversion, and "
           "check the placement on one known item.\n";
}

}  // namespace veldrane::exporter
