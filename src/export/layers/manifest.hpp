// layers.json: what the layers folder holds, for a program that reads it (docs/export.md,
// "The manifest"); validated against schemas/layers-v1.schema.json and written canonically.
#pragma once

#include <string>
#include <vector>

#include "contracts/json.hpp"
#include "export/layers/layer_rules.hpp"

namespace veldrane::exporter {

inline constexpr int LAYERS_FORMAT_VERSION = 1;
inline constexpr char LAYERS_SCHEMA[] = "layers-v1.schema.json";

// The paths of the folder's files, relative to it.
std::string layer_file(const Layer& layer);     // layers/{name}.png
std::string pack_file(std::size_t pack);        // splat/splat-{pack}.png
inline constexpr std::size_t PACK_CHANNELS = 4;

// Per layer: the area its shares took and the area of its own shapes, in square metres.
struct LayerAreas {
    std::vector<double> covered_m2;
    std::vector<double> shape_m2;
};

// The manifest of the layers (in priority order) with their areas; validated against the
// schema (a refusal is our own fault, a std::logic_error).
contracts::Json layers_manifest(const std::string& world_name, std::int64_t points_x, std::int64_t points_z,
                                double spacing_m, const std::vector<Layer>& layers, const LayerAreas& areas);

}  // namespace veldrane::exporter
