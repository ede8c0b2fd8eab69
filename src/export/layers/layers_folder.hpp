// The layers export: a new folder of georeferenced rasters on the world grid, material weight
// maps from the world's own land use, their RGBA splat packs and a manifest. It is built in a
// private stage beside the output and published by one no-replace rename, as a compile
// publishes a package: an interrupt or a failure leaves nothing. docs/export.md, "layers".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "export/world.hpp"

namespace veldrane::exporter {

struct LayersSummary {
    std::int64_t points_x = 0;
    std::int64_t points_z = 0;
    double spacing_m = 0.0;
    std::size_t layers = 0;
    std::size_t packs = 0;
    std::size_t files = 0;
};

// Writes the folder at `output`, which must not exist (its parent may be missing: it is made,
// and removed again on failure).
LayersSummary write_layers(const World& world, const std::filesystem::path& output);

// The success line of veldrane-export.
std::string layers_line(const std::filesystem::path& output, const LayersSummary& summary);

}  // namespace veldrane::exporter
