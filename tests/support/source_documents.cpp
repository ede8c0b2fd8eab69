// Builders of minimal valid source documents; every position lies strictly inside the
// terrain so tests can push single values out of it.
#include "support/source_documents.hpp"

#include <cmath>
#include <string>

namespace veldrane::test_support {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

namespace {

// The two optional values differ: a null format leaves the key out, while a null schema_version is
// written as an explicit null.
Json descriptor(std::string_view path, std::string_view media_type, Json schema_version, Json format) {
    JsonObject result{{"path", path}, {"media_type", media_type}, {"schema_version", std::move(schema_version)}};
    if (!format.is_null()) result.set("format", std::move(format));
    return result;
}

// The total is derived here, so it agrees with its factors: the default 5 x 5 points give 25, and
// their 4 x 4 cells give 16.
Json counts(std::int64_t x, std::int64_t z) {
    return JsonObject{{"x", x}, {"z", z}, {"total", x * z}};
}

// A rectangle outline between two fractions of the terrain's extent.
Json outline(const TerrainShape& shape, double from, double to) {
    // On the default terrain, 8 m wide, fractions 0.1 and 0.4 give 0.8 m and 3.2 m. The four
    // corners go round in order and the first is not repeated at the end.
    double x0 = shape.width_m() * from, x1 = shape.width_m() * to;
    double z0 = shape.depth_m() * from, z1 = shape.depth_m() * to;
    return JsonArray{JsonArray{x0, z0}, JsonArray{x1, z0}, JsonArray{x1, z1}, JsonArray{x0, z1}};
}

}  // namespace

// All five role keys are present in any case; leaving a document out turns its role to null. The
// formats and schema versions declared for scenery and catalogue must stay equal to those
// runtime_scenery and asset_catalog write into their documents.
Json source_manifest(bool with_vegetation, bool with_catalog) {
    JsonObject contents{
        {"runtime_scenery", descriptor(RUNTIME_MEMBER, "application/json", 3, "quenfold-runtime-scenery")},
        {"final_heightmap", descriptor(HEIGHTMAP_MEMBER, "image/png", nullptr, nullptr)},
        {"terrain_metadata", descriptor(METADATA_MEMBER, "application/json", nullptr, nullptr)},
        {"resampled_vegetation",
         with_vegetation ? descriptor(VEGETATION_MEMBER, "application/json", 1, nullptr) : Json()},
        {"asset_catalog",
         with_catalog ? descriptor(CATALOG_MEMBER, "application/json", 3, "quenfold-asset-catalog") : Json()},
    };
    return JsonObject{{"project_name", "Test Vale"}, {"contents", std::move(contents)}};
}

// Maps the minimum elevation to 0 and the maximum to 65535, so the two must differ. With the
// defaults, sea level 0 m gives 10 / 110 x 65535 = 5957.7, thus 5958, and the lowland reference at
// 20 m gives 17873. Elevations outside the range are not clamped.
std::int64_t reference_value(const TerrainShape& shape, double elevation_m) {
    double scaled = ((elevation_m - shape.minimum_elevation_m) /
                     (shape.maximum_elevation_m - shape.minimum_elevation_m)) * 65535.0;
    return static_cast<std::int64_t>(std::nearbyint(scaled));  // default rounding: halves to even
}

// Cells are one fewer than points along each axis, and the world's extent is cells times spacing:
// 5 points at 2 m make 4 cells and 8 m. Everything derives from the shape, so an inconsistent
// document has to be made by editing the result.
Json terrain_metadata(const TerrainShape& shape) {
    return JsonObject{
        {"terrain_cells", counts(shape.points_x - 1, shape.points_z - 1)},
        {"elevation_points", counts(shape.points_x, shape.points_z)},
        {"terrain_spacing_m", shape.spacing_m},
        {"world_width_m", shape.width_m()},
        {"world_depth_m", shape.depth_m()},
        {"minimum_elevation_m", shape.minimum_elevation_m},
        {"maximum_elevation_m", shape.maximum_elevation_m},
        {"sea_level_m", shape.sea_level_m},
        {"lowland_reference_elevation_m", shape.lowland_reference_elevation_m},
        {"uint16_reference_values",
         JsonObject{{"sea_level", reference_value(shape, shape.sea_level_m)},
                    {"lowland_reference", reference_value(shape, shape.lowland_reference_elevation_m)}}},
    };
}

// The identifiers tie the entities together: the prefab fronts road-1 and the plant names
// landuse-1, so renaming either means changing its reference too. The asset identifiers must
// likewise match keys in asset_catalog.
Json runtime_scenery(const TerrainShape& shape) {
    // Positions are fractions of these extents and so scale with the terrain. The prefab at 0.25
    // falls inside place-1 (0.1 to 0.4) and the plant at 0.7 inside landuse-1 (0.5 to 0.9), while
    // the road at 0.45 of the depth passes between the two outlines. An axis with a single point
    // has no extent, and positions along it collapse to 0.
    double w = shape.width_m(), d = shape.depth_m();
    return JsonObject{
        {"format", "quenfold-runtime-scenery"},
        {"schema_version", 3},
        {"coordinate_system", "X east/right, terrain Y elevation, Z south/down; metres"},
        {"world", JsonObject{{"width_m", w}, {"depth_m", d}, {"terrain_spacing_m", shape.spacing_m}}},
        {"terrain_float32_sha256", std::string(64, '0')},
        {"place_regions", JsonArray{JsonObject{{"id", "place-1"}, {"name", "Green"}, {"points", outline(shape, 0.1, 0.4)}}}},
        {"land_use_regions",
         JsonArray{JsonObject{{"id", "landuse-1"}, {"kind", "meadow"}, {"points", outline(shape, 0.5, 0.9)}}}},
        {"roads", JsonArray{JsonObject{{"id", "road-1"}, {"points", JsonArray{JsonArray{w * 0.05, d * 0.45},
                                                                               JsonArray{w * 0.95, d * 0.45}}}}}},
        {"hedgerows", JsonArray{JsonObject{{"id", "hedge-1"}, {"points", JsonArray{JsonArray{w * 0.5, d * 0.05},
                                                                                   JsonArray{w * 0.5, d * 0.4}}}}}},
        {"prefab_instances", JsonArray{JsonObject{{"id", "prefab-1"}, {"asset_id", "cottage"}, {"x_m", w * 0.25},
                                                  {"z_m", d * 0.25}, {"frontage_road_id", "road-1"}}}},
        {"vegetation_instances", JsonArray{JsonObject{{"id", "veg-1"}, {"asset_id", "oak"}, {"x_m", w * 0.7},
                                                      {"z_m", d * 0.7}, {"source_region_id", "landuse-1"}}}},
    };
}

// Zero objects give an empty array and a count of 0, still a complete document.
Json imported_vegetation(const TerrainShape& shape, int objects) {
    JsonArray placements;
    for (int i = 0; i < objects; ++i) {
        // Spaces the objects evenly along the diagonal, strictly between 0.5 and 0.9, and so
        // inside the landuse-1 outline they name as their source. Two objects land at about 0.633
        // and 0.767.
        double t = 0.5 + 0.4 * (i + 1) / (objects + 1);
        placements.push_back(JsonObject{{"x_m", shape.width_m() * t}, {"z_m", shape.depth_m() * t},
                                        {"source_region_id", "landuse-1"}, {"model_or_species", "quercus_robur"},
                                        {"type", "tree"}, {"rotation_deg", 45.0}, {"scale", 1.1}});
    }
    // The count comes from the argument, not from the array, so a test that adds or removes
    // placements afterwards leaves it unchanged.
    return JsonObject{{"generated_object_count", objects}, {"project_id", "proj-test"},
                      {"project_name", "Test Vale"}, {"objects", std::move(placements)}};
}

// Assets are keyed by the names that asset_id uses in runtime_scenery. The category defaults are
// empty; each asset states its own category and resource.
Json asset_catalog() {
    return JsonObject{
        {"format", "quenfold-asset-catalog"},
        {"schema_version", 3},
        {"category_defaults", JsonObject{}},
        {"assets", JsonObject{{"cottage", JsonObject{{"category", "building"}, {"resource", "models/cottage.glb"}}},
                              {"oak", JsonObject{{"category", "tree"}, {"resource", "models/oak.glb"}}}}},
    };
}

}  // namespace veldrane::test_support
