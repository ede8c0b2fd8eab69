// Small compiled worlds for the export tests, and their glb written and read back.
#pragma once

#include <filesystem>

#include "glb_reader.hpp"
#include "support/world_fixture.hpp"

namespace veldrane::exporter::testing {

// Sources of points_x by points_z samples at the spacing, gap_cells apart, compiled into
// directory / "package"; returns the package's path.
std::filesystem::path compile_world_package(const std::filesystem::path& directory, int rows, int columns,
                                            std::int64_t points_x, std::int64_t points_z, double spacing_m,
                                            int gap_cells, const test_support::WorldOptions& base = {});

// Replaces a source's roads and hedgerows with lines that a ribbon must handle: straight and
// bent, repeated points, along the terrain's north edge, one point only, and widths given,
// missing, zero, too large or not numbers. For a terrain of at least 30 by 20 metres. Ids
// and their ribbon widths:
//   "straight" 6.5, "bend" 4 (none), "north-edge" 4 (zero), "wide" 100 (500),
//   "named-width" 4 ("wide"), "dot" 4 (one point); hedgerows "hedge" 1.5, "broad-hedge" 2.5.
void set_ribbon_lines(test_support::BundleFixture& bundle);

// The package validated, loaded and written as glb at `output`, then read back.
Glb export_and_read(const std::filesystem::path& package, const std::filesystem::path& output);

}  // namespace veldrane::exporter::testing
