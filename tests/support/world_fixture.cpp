// Layouts of fixture bundles on a grid of cells.
#include "support/world_fixture.hpp"

#include "contracts/files.hpp"
#include "contracts/json_writer.hpp"

namespace veldrane::test_support {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

std::string cell_id(int row, int column) { return "r" + std::to_string(row) + "c" + std::to_string(column); }

// Cells are visited row by row, so a 2 by 2 world lists r0c0, r0c1, r1c0, r1c1 in the layout. A
// grid of zero rows or columns still writes a layout, with an empty bundle list.
std::filesystem::path write_world(const std::filesystem::path& directory, const WorldOptions& options) {
    // Makes the target directory too when it is missing, and accepts one that already exists.
    std::filesystem::create_directories(directory / "bundles");
    JsonArray entries;
    for (int row = 0; row < options.rows; ++row) {
        for (int column = 0; column < options.columns; ++column) {
            BundleFixture bundle = valid_bundle(options.bundle);
            // An unset std::function tests false here; calling it would throw
            // std::bad_function_call.
            if (options.amend) options.amend(bundle, row, column);
            const std::string id = cell_id(row, column);
            // Written after the amendment, so the file on disk holds the amended bundle.
            bundle.write(directory / "bundles" / (id + ".zip"));
            // The path is relative to the directory that holds layout.json.
            entries.push_back(bundle_entry("bundles/" + id + ".zip", id, row, column));
        }
    }
    JsonObject layout{{"schema_version", options.version},
                      {"name", "Test world"},
                      {"transition_width_m", options.transition_width_m},
                      {"bundles", std::move(entries)}};
    if (!options.steep_slope_degrees.is_null()) layout.set("steep_slope_degrees", options.steep_slope_degrees);
    if (!options.sea_level_policy.is_null()) layout.set("sea_level_policy", options.sea_level_policy);
    const std::filesystem::path path = directory / "layout.json";
    contracts::write_file(path, contracts::json_bytes(Json(std::move(layout))));
    return path;
}

}  // namespace veldrane::test_support
