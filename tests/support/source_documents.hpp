// Minimal valid source documents (manifest, terrain metadata, runtime scenery, imported
// vegetation, asset catalogue) for a terrain of a given shape, for tests to amend.
#pragma once

#include <cstdint>
#include <string_view>

#include "contracts/json.hpp"

namespace veldrane::test_support {

// A source terrain of points_x by points_z samples and its elevation encoding.
struct TerrainShape {
    std::int64_t points_x = 5;
    std::int64_t points_z = 5;
    double spacing_m = 2.0;
    double minimum_elevation_m = -10.0;
    double maximum_elevation_m = 100.0;
    double sea_level_m = 0.0;
    double lowland_reference_elevation_m = 20.0;

    double width_m() const { return static_cast<double>(points_x - 1) * spacing_m; }
    double depth_m() const { return static_cast<double>(points_z - 1) * spacing_m; }
};

// Member names that source_manifest() declares.
inline constexpr std::string_view RUNTIME_MEMBER = "runtime.json";
inline constexpr std::string_view HEIGHTMAP_MEMBER = "heightmap.png";
inline constexpr std::string_view METADATA_MEMBER = "terrain.json";
inline constexpr std::string_view VEGETATION_MEMBER = "vegetation.json";
inline constexpr std::string_view CATALOG_MEMBER = "catalog.json";

// The manifest of the five roles; the vegetation and catalogue roles are null when left out.
contracts::Json source_manifest(bool with_vegetation = true, bool with_catalog = true);

// Metadata whose counts, extent and uint16 reference values agree with the shape.
contracts::Json terrain_metadata(const TerrainShape& shape = {});

// One entity per collection, all on the terrain: place region "place-1", land-use region
// "landuse-1", road "road-1", hedgerow "hedge-1", prefab "prefab-1" (asset "cottage", facing
// road-1) and vegetation instance "veg-1" (asset "oak", in landuse-1).
contracts::Json runtime_scenery(const TerrainShape& shape = {});

// objects placements of "quercus_robur" in landuse-1, spread over the terrain.
contracts::Json imported_vegetation(const TerrainShape& shape = {}, int objects = 2);

// A catalogue that defines "cottage" and "oak".
contracts::Json asset_catalog();

// The sample value that encodes elevation_m in the shape's encoding (halves to even).
std::int64_t reference_value(const TerrainShape& shape, double elevation_m);

}  // namespace veldrane::test_support
