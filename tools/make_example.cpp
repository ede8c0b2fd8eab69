// Generates the example world: four source bundles of one believable landscape (hills, a
// river valley, a south-western coast), each exported in its own vertical frame with its own
// sea level, and a version 2 layout that brings them to one common sea level.
// Usage: make_example [output directory]   (default: the project's examples/)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "contracts/digest.hpp"
#include "contracts/json_writer.hpp"
#include "support/bundle_fixture.hpp"
#include "support/zip_writer.hpp"

namespace {

using veldrane::contracts::Json;
using veldrane::contracts::JsonArray;
using veldrane::contracts::JsonObject;

constexpr int POINTS = 129;          // samples per axis of every source
constexpr double SPACING_M = 2.0;
constexpr double SOURCE_M = (POINTS - 1) * SPACING_M;  // 256 m
constexpr double GAP_M = 100.0;      // the layout's transition width

struct Source {
    const char* id;
    int row;
    int column;
    double sea_level_m;  // the exporting project's own vertical frame
    const char* project;
};

constexpr Source SOURCES[] = {
    {"north_west", 0, 0, 0.0, "Harrow Fell"},
    {"north_east", 0, 1, 2.5, "Ketteridge"},
    {"south_west", 1, 0, -1.25, "Saltmarsh Bay"},
    {"south_east", 1, 1, 1.75, "Wendle Mill"},
};

double smoothstep(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// The landscape in metres above the common sea level, at world position (x, z).
double landscape(double x, double z) {
    const double coast = (z - 0.6 * x - 330.0) / 80.0;  // sea towards the south-west
    double height = 24.0 - 34.0 * smoothstep(-1.0, 1.0, coast);
    const auto hill = [&](double cx, double cz, double peak, double radius) {
        const double dx = (x - cx) / radius, dz = (z - cz) / radius;
        return peak * std::exp(-(dx * dx + dz * dz));
    };
    height += hill(150, 120, 58, 90) + hill(470, 90, 82, 110) + hill(440, 430, 36, 80);
    const double river = (x - 300.0 - 40.0 * std::sin(z / 90.0)) / 45.0;
    height -= 18.0 * std::exp(-river * river) * (1.0 - smoothstep(-1.0, 0.5, coast));
    height += 1.5 * std::sin(x / 17.0) * std::cos(z / 23.0);
    return height;
}

struct Terrain {
    std::vector<double> heights_m;  // in the source's own frame
    double minimum_m;
    double maximum_m;
};

Terrain source_terrain(const Source& source) {
    Terrain terrain{{}, 1e300, -1e300};
    const double origin_x = source.column * (SOURCE_M + GAP_M), origin_z = source.row * (SOURCE_M + GAP_M);
    for (int z = 0; z < POINTS; ++z)
        for (int x = 0; x < POINTS; ++x) {
            const double h = landscape(origin_x + x * SPACING_M, origin_z + z * SPACING_M) + source.sea_level_m;
            terrain.heights_m.push_back(h);
            terrain.minimum_m = std::min(terrain.minimum_m, h);
            terrain.maximum_m = std::max(terrain.maximum_m, h);
        }
    return terrain;
}

Json point(double x, double z) { return JsonArray{Json(x), Json(z)}; }

Json polyline(std::initializer_list<std::pair<double, double>> points) {
    JsonArray result;
    for (auto [x, z] : points) result.push_back(point(x, z));
    return result;
}

Json entity(std::initializer_list<veldrane::contracts::JsonMember> members) { return JsonObject(members); }

Json runtime_scenery(const Source& source, const std::string& terrain_digest) {
    const std::string p = source.id;
    JsonArray prefabs, trees;
    const char* buildings[] = {"cottage", "barn", "cottage", "windmill", "well", "cottage"};
    for (int i = 0; i < 6; ++i) {
        const double x = 40.0 + 32.0 * i, z = 118.0 + (i % 2 ? 14.0 : -14.0);
        prefabs.push_back(entity({{"id", "prefab-" + std::to_string(i + 1)},
                                  {"asset_id", buildings[i]},
                                  {"x_m", x},
                                  {"z_m", z},
                                  {"rotation_deg", i % 2 ? 180.0 : 0.0},
                                  {"frontage_road_id", i == 4 ? Json() : Json("road-main")}}));
    }
    for (int i = 0; i < 12; ++i) {
        const double x = 150.0 + 8.0 * (i % 4), z = 170.0 + 9.0 * (i / 4);
        trees.push_back(entity({{"id", "tree-" + std::to_string(i + 1)},
                                {"asset_id", i % 3 == 0 ? "birch" : (i % 5 == 0 ? "beech" : "oak")},
                                {"x_m", x},
                                {"z_m", z},
                                {"source_region_id", i == 11 ? Json() : Json("woodland")}}));
    }
    return JsonObject{
        {"format", "quenfold-runtime-scenery"},
        {"schema_version", 3},
        {"coordinate_system", "X east/right, terrain Y elevation, Z south/down; metres"},
        {"world", JsonObject{{"width_m", SOURCE_M}, {"depth_m", SOURCE_M}, {"terrain_spacing_m", SPACING_M}}},
        {"terrain_float32_sha256", terrain_digest},
        {"place_regions",
         JsonArray{entity({{"id", "village"},
                           {"name", std::string(source.project) + " village"},
                           {"points", polyline({{24, 90}, {200, 90}, {200, 150}, {24, 150}})}})}},
        {"land_use_regions",
         JsonArray{entity({{"id", "woodland"}, {"kind", "woodland"},
                           {"points", polyline({{140, 160}, {240, 160}, {240, 240}, {140, 240}})}}),
                   entity({{"id", "pasture"}, {"kind", "meadow"},
                           {"points", polyline({{16, 16}, {120, 16}, {120, 80}, {16, 80}})}}),
                   entity({{"id", "fields"}, {"kind", "farmland"},
                           {"points", polyline({{16, 160}, {130, 160}, {130, 240}, {16, 240}})}})}},
        {"roads",
         JsonArray{entity({{"id", "road-main"}, {"name", "Coast Road"}, {"width_m", 6.0},
                           {"points", polyline({{0, 118}, {90, 121}, {180, 116}, {256, 119}})}}),
                   entity({{"id", "lane-mill"}, {"name", "Mill Lane"}, {"width_m", 3.5},
                           {"points", polyline({{128, 0}, {124, 60}, {120, 116}})}})}},
        {"hedgerows",
         JsonArray{entity({{"id", "hedge-north"}, {"points", polyline({{16, 84}, {120, 84}})}}),
                   entity({{"id", "hedge-fields"}, {"points", polyline({{134, 160}, {134, 240}})}})}},
        {"prefab_instances", std::move(prefabs)},
        {"vegetation_instances", std::move(trees)},
    };
}

Json imported_vegetation(const Source& source) {
    JsonArray objects;
    const char* species[] = {"quercus_robur", "fagus_sylvatica", "betula_pendula"};
    for (int i = 0; i < 9; ++i) {
        // The last three stand in woods that the viewer resampled from a neighbouring export.
        const char* region = i < 4 ? "woodland" : (i < 6 ? "pasture" : (i < 8 ? "ridge-copse" : "fen-carr"));
        objects.push_back(JsonObject{{"x_m", 20.0 + 25.0 * i},
                                     {"z_m", 30.0 + 22.0 * i},
                                     {"source_region_id", region},
                                     {"model_or_species", species[i % 3]},
                                     {"type", "tree"},
                                     {"rotation_deg", 40.0 * i},
                                     {"scale", 0.9 + 0.05 * i}});
    }
    return JsonObject{{"generated_object_count", 9},
                      {"project_id", std::string("proj-") + source.id},
                      {"project_name", source.project},
                      {"objects", std::move(objects)}};
}

Json asset_catalog() {
    // "windmill" and "beech" are left out on purpose: the world lists them as unresolved.
    const auto asset = [](const char* category, const char* resource) {
        return Json(JsonObject{{"category", category}, {"resource", resource}});
    };
    return JsonObject{
        {"format", "quenfold-asset-catalog"},
        {"schema_version", 3},
        {"category_defaults", JsonObject{{"tree", JsonObject{{"wind_sway", 0.3}}}}},
        {"assets", JsonObject{{"cottage", asset("building", "models/cottage.glb")},
                              {"barn", asset("building", "models/barn.glb")},
                              {"well", asset("prop", "models/well.glb")},
                              {"oak", asset("tree", "models/oak.glb")},
                              {"birch", asset("tree", "models/birch.glb")}}},
    };
}

// Indented JSON for the layout, which people read and edit; keys keep their order.
void pretty(const Json& value, std::string& out, int depth) {
    const std::string indent(2 * (depth + 1), ' '), close(2 * depth, ' ');
    if (value.is_object() && !value.as_object().empty()) {
        out += "{\n";
        bool first = true;
        for (const auto& member : value.as_object()) {
            out += (first ? "" : ",\n") + indent + "\"" + member.key + "\": ";
            pretty(member.value, out, depth + 1);
            first = false;
        }
        out += "\n" + close + "}";
    } else if (value.is_array() && !value.as_array().empty() && value.as_array()[0].is_object()) {
        out += "[\n";
        bool first = true;
        for (const auto& item : value.as_array()) {
            out += (first ? "" : ",\n") + indent;
            pretty(item, out, depth + 1);
            first = false;
        }
        out += "\n" + close + "]";
    } else {
        std::string text = veldrane::contracts::json_bytes(value);
        text.pop_back();
        out += text;
    }
}

std::string float32_digest(const std::vector<double>& heights) {
    std::string bytes;
    for (double h : heights) {
        const float f = static_cast<float>(h);
        char raw[4];
        std::memcpy(raw, &f, 4);
        bytes.append(raw, 4);
    }
    return veldrane::contracts::sha256(bytes);
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path out = argc > 1 ? fs::path(argv[1]) : fs::path(VELDRANE_SOURCE_DIR) / "examples";
    fs::create_directories(out / "bundles");
    JsonArray entries;
    for (const Source& source : SOURCES) {
        const Terrain terrain = source_terrain(source);
        veldrane::test_support::TerrainShape shape;
        shape.points_x = shape.points_z = POINTS;
        shape.spacing_m = SPACING_M;
        shape.sea_level_m = source.sea_level_m;
        shape.lowland_reference_elevation_m = source.sea_level_m + 20.0;
        shape.minimum_elevation_m = std::min(std::floor(terrain.minimum_m), source.sea_level_m) - 5.0;
        shape.maximum_elevation_m = std::max(std::ceil(terrain.maximum_m), shape.lowland_reference_elevation_m) + 5.0;

        veldrane::test_support::BundleOptions options;
        options.shape = shape;
        auto fixture = veldrane::test_support::valid_bundle(options);
        fixture.samples.clear();
        const double span = shape.maximum_elevation_m - shape.minimum_elevation_m;
        for (double h : terrain.heights_m)
            fixture.samples.push_back(
                static_cast<std::uint16_t>(std::nearbyint((h - shape.minimum_elevation_m) / span * 65535.0)));
        fixture.manifest.at("project_name") = Json(source.project);
        fixture.runtime = runtime_scenery(source, float32_digest(terrain.heights_m));
        fixture.vegetation = imported_vegetation(source);
        fixture.catalog = asset_catalog();
        const std::string file = std::string(source.id) + ".zip";
        fixture.write(out / "bundles" / file);
        entries.push_back(JsonObject{{"id", source.id}, {"path", "bundles/" + file},
                                     {"row", source.row}, {"column", source.column}});
    }
    const Json layout = JsonObject{
        {"schema_version", 2},
        {"name", "Harrow Coast"},
        {"transition_width_m", static_cast<int>(GAP_M)},
        {"steep_slope_degrees", 35},
        {"sea_level_policy", JsonObject{{"mode", "normalize"}, {"target_sea_level_m", 0}}},
        {"bundles", std::move(entries)},
    };
    std::string text;
    pretty(layout, text, 0);
    veldrane::test_support::write_bytes(out / "layout.json", text + "\n");
    std::printf("Example world written to %s\n", out.string().c_str());
    return 0;
}
