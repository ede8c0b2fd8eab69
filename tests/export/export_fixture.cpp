// Worlds made with the shared world writer and compiled by the real compiler.
#include "export_fixture.hpp"

#include "compiler/compile_world.hpp"
#include "contracts/schema_catalog.hpp"
#include "export/gltf/glb.hpp"
#include "export/world.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter::testing {

std::filesystem::path compile_world_package(const std::filesystem::path& directory, int rows, int columns,
                                            std::int64_t points_x, std::int64_t points_z, double spacing_m,
                                            int gap_cells, const test_support::WorldOptions& base) {
    contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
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

Glb export_and_read(const std::filesystem::path& package, const std::filesystem::path& output) {
    write_glb(load_world(validation::validate_package(package)), output);
    return read_glb(output);
}

}  // namespace veldrane::exporter::testing
