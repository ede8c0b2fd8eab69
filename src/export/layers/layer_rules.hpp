// Which layers a world has and what goes into each, in priority order: road, water, hedgerow,
// settlement, one layer per land-use kind (in the order the layout's sources first name
// them), and base last, which takes what the others leave. docs/export.md ("Layer rules")
// states the rules for consumers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/layers/layer_shapes.hpp"
#include "export/world.hpp"

namespace veldrane::exporter {

enum class LayerRole : std::uint8_t { road, water, hedgerow, settlement, land_use, base };

// Ribbon widths where a road or hedgerow has no positive `width_m` of its own.
inline constexpr double DEFAULT_ROAD_WIDTH_M = 4.0;
inline constexpr double DEFAULT_HEDGEROW_WIDTH_M = 1.5;
// The layer name of land-use regions whose `kind` is missing or not a string.
inline constexpr std::string_view UNCLASSIFIED_KIND = "unclassified";

struct Layer {
    std::string name;                 // file-safe: the weight map is layers/{name}.png
    LayerRole role = LayerRole::base;
    std::optional<std::string> kind;  // land-use layers of a written kind: the kind as written
    std::string collection;           // where its shapes come from; empty for base
    std::vector<std::string> source_ids;  // the sources that contribute, in layout order
    std::vector<std::string> item_ids;    // the contributing items' package ids (water: patch ids)
    std::vector<const std::vector<Point>*> outlines;  // regions, pointing into the world's scenery
    std::vector<LineShape> lines;                     // roads and hedgerows
};

// The world's layers in priority order (index 0 first, base last); the road, water,
// hedgerow, settlement and base layers are always there, empty or not. The layers point into
// `world`, which must outlive them.
std::vector<Layer> world_layers(const World& world);

// A land-use kind as a layer name: ASCII letters lower-cased and digits kept, every run of
// other bytes one '-', none at either end; "kind" if nothing is left.
std::string file_safe_name(std::string_view kind);

}  // namespace veldrane::exporter
