// What the preview draws of a validated world package: the patches with their heights and
// water levels, and every source's scenery in world metres.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "contracts/grid.hpp"
#include "geometry/patch.hpp"

namespace veldrane::validation {
struct ValidatedPackage;
}

namespace veldrane::preview {

struct Point {
    double x_m = 0.0;
    double z_m = 0.0;
};
using Polyline = std::vector<Point>;

struct PatchView {
    geometry::PatchKind kind = geometry::PatchKind::source;
    std::size_t lattice_row = 0;
    std::size_t lattice_column = 0;
    double min_x_m = 0.0, min_z_m = 0.0, max_x_m = 0.0, max_z_m = 0.0;
    contracts::Grid heights;               // [z][x], row 0 the patch's north edge
    std::optional<double> water_level_m;   // the level of the patch's water region, if any
};

struct SceneryView {
    std::vector<Polyline> place_regions;     // closed outlines
    std::vector<Polyline> land_use_regions;  // closed outlines
    std::vector<Polyline> roads;
    std::vector<Polyline> hedgerows;
    std::vector<Point> prefabs;
    std::vector<Point> vegetation;           // native instances and imported vegetation
};

struct WorldView {
    double spacing_m = 1.0;
    double width_m = 0.0;  // world bounds: max_x, max_z (the minima are 0)
    double depth_m = 0.0;
    std::size_t lattice_rows = 0;
    std::size_t lattice_columns = 0;
    std::vector<PatchView> patches;  // patch order: lattice row, then lattice column
    SceneryView scenery;
};

// The view of a package as validation accepted it: its patches and their grids, which move
// out of the package, and each source's scenery, read from its file.
WorldView load_world_view(validation::ValidatedPackage&& package);

}  // namespace veldrane::preview
