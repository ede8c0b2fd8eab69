// Layers folders for tests: a world with chosen scenery whose layer areas are known exactly,
// and a written folder read back.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "contracts/json.hpp"
#include "heightmap_reader.hpp"

namespace veldrane::exporter::testing {

// A 1 by 2 world of 40 m by 32 m sources at 0.5 m, 4 m apart, on a terrain falling 1 m a
// metre southwards through 0 at z = 26 m (every source's sea level: water lies south of it).
// The west source has: land-use "meadow" [0, 12] x [0, 10] at the world's northwest corner,
// land-use "Wood land" [8, 20] x [5, 15] over it, a place region [22, 30] x [2, 8], a road
// 4 m wide from (30, 12) to the source's east edge at (40, 12), where the transition strip
// begins, and hedgerows without a width along the world's north edge, (22, 0) to (34, 0), and
// along the source's east edge, (40, 16) to (40, 24). The east source has no scenery.
std::filesystem::path scenario_package(const std::filesystem::path& directory);

// The layers' areas in that world in square metres, after the priority rule, by layer name.
std::map<std::string, double> scenario_areas(double hedgerow_width_m);

struct LayersFolder {
    contracts::Json manifest;
    std::vector<std::string> names;   // the layers in manifest order
    std::vector<Png8> maps;           // their weight maps, in the same order
    std::vector<Png8> packs;
    double spacing_m = 0.0;
};
LayersFolder read_layers_folder(const std::filesystem::path& folder);

// The area of pixel (x, z)'s cell inside the world, in square metres: s^2 inside, half of it
// on the world's edges, a quarter at its corners.
double cell_area_m2(std::int64_t x, std::int64_t z, std::int64_t points_x, std::int64_t points_z, double spacing_m);

// Sum over the pixels of weight / 255 x the cell's area.
double weighted_area_m2(const Png8& map, double spacing_m);

}  // namespace veldrane::exporter::testing
