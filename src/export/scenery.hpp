// What an export shows of the package's scenery, in world metres: placed items (prefabs,
// vegetation instances, imported vegetation), lines (roads, hedgerows), region outlines and
// the water regions, each with the package identifiers it carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contracts/json.hpp"

namespace veldrane::exporter {

struct Point {
    double x_m = 0.0;
    double z_m = 0.0;
};

enum class PlacedKind : std::uint8_t { prefab, vegetation, imported_vegetation };
enum class LineKind : std::uint8_t { road, hedgerow };
enum class RegionKind : std::uint8_t { place, land_use };

// "prefab", "vegetation", "imported-vegetation"; "road", "hedgerow"; "place", "land-use".
const char* kind_name(PlacedKind kind);
const char* kind_name(LineKind kind);
const char* kind_name(RegionKind kind);

// Identifiers as the package writes them; an empty text where the item has none.
struct ItemIds {
    std::string id;                // the item's namespaced id
    std::string source_id;         // the source (namespace) it came from
    std::string source_entity_id;  // the source's own id; imported vegetation has none
};

struct PlacedItem {
    PlacedKind kind = PlacedKind::prefab;
    ItemIds ids;
    std::string asset_id;            // prefabs and vegetation instances
    std::string model_reference_id;  // imported vegetation
    double x_m = 0.0;
    double z_m = 0.0;
    double terrain_y_m = 0.0;
    // As the source writes them, where it writes numbers; the bundle contract leaves their
    // axis, sense and zero direction open (docs/export.md says how glb applies them).
    std::optional<double> rotation_deg;
    std::optional<double> scale;
};

// A road or hedgerow; lines carry no heights: an export drapes them on the terrain.
struct SceneryLine {
    LineKind kind = LineKind::road;
    ItemIds ids;
    std::vector<Point> points;
    std::optional<double> width_m;  // as the source writes it, where it does
};

// A place or land-use region's outline, its points as the source writes them.
struct SceneryRegion {
    RegionKind kind = RegionKind::place;
    ItemIds ids;
    std::vector<Point> outline;
    std::optional<std::string> land_use_kind;  // the region's `kind`, where the source writes a string
};

// Items in source order, each source's in the order of its scenery document.
struct Scenery {
    std::vector<std::string> sources;  // source ids in layout order
    std::vector<PlacedItem> placed;
    std::vector<SceneryLine> lines;
    std::vector<SceneryRegion> regions;
};

// A water region: a flat surface over the whole of one patch.
struct WaterRegion {
    std::size_t patch = 0;  // index in patch order
    std::optional<std::string> source_id;
    double level_m = 0.0;
};

// Adds one source's compiled scenery document (as validated) to the scenery.
void add_source_scenery(Scenery& scenery, const contracts::Json& document);

}  // namespace veldrane::exporter
