// The scenario's shapes stay apart except where a test wants them to meet, so that every area
// has a closed form.
#include "layers_fixture.hpp"

#include <cmath>
#include <numbers>

#include "contracts/json_reader.hpp"
#include "export_fixture.hpp"

namespace veldrane::exporter::testing {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

namespace {

Json outline(double x0, double z0, double x1, double z1) {
    return JsonArray{JsonArray{x0, z0}, JsonArray{x1, z0}, JsonArray{x1, z1}, JsonArray{x0, z1}};
}

Json line(double x0, double z0, double x1, double z1) { return JsonArray{JsonArray{x0, z0}, JsonArray{x1, z1}}; }

}  // namespace

std::filesystem::path scenario_package(const std::filesystem::path& directory) {
    test_support::WorldOptions options;
    options.bundle.vegetation = false;
    // Here z is a row, 0.5 * z metres south: row 0 lies at 26 m, row 52 at 0 m and row 64, the
    // last, at -6 m. All are within the encoding's range, so the samples fit 16 bits; row 0
    // becomes 36 / 110 * 65535, rounded to 21448.
    options.amend = [](test_support::BundleFixture& bundle, int, int column) {
        // h = 26 - z in the fixture's encoding: -10 m at sample 0, 100 m at 65535.
        for (std::uint32_t z = 0; z < bundle.points_z; ++z)
            for (std::uint32_t x = 0; x < bundle.points_x; ++x)
                bundle.samples[std::size_t{z} * bundle.points_x + x] =
                    static_cast<std::uint16_t>(std::nearbyint((26.0 - 0.5 * z + 10.0) / 110.0 * 65535.0));
        // The collections are emptied for either source before any is filled, so that just the
        // shapes below count towards the areas.
        Json& runtime = bundle.runtime;
        for (const char* collection : {"place_regions", "land_use_regions", "roads", "hedgerows", "prefab_instances",
                                       "vegetation_instances"})
            runtime.as_object().set(collection, JsonArray{});
        // The east source keeps the heights set above but gets no scenery, which is why
        // scenario_areas counts the water twice and the other shapes once.
        if (column != 0) return;
        // The two overlap in [8, 12] x [5, 10]; scenario_areas leaves these 20 square metres to
        // the meadow, which is listed first.
        runtime.as_object().set("land_use_regions",
                                JsonArray{JsonObject{{"id", "meadow"}, {"kind", "meadow"}, {"points", outline(0, 0, 12, 10)}},
                                          JsonObject{{"id", "wood"}, {"kind", "Wood land"}, {"points", outline(8, 5, 20, 15)}}});
        runtime.as_object().set("place_regions",
                                JsonArray{JsonObject{{"id", "hamlet"}, {"points", outline(22, 2, 30, 8)}}});
        runtime.as_object().set("roads", JsonArray{JsonObject{{"id", "lane"}, {"width_m", 4.0}, {"points", line(30, 12, 40, 12)}}});
        runtime.as_object().set("hedgerows", JsonArray{JsonObject{{"id", "north-hedge"}, {"points", line(22, 0, 34, 0)}},
                                                       JsonObject{{"id", "east-hedge"}, {"points", line(40, 16, 40, 24)}}});
    };
    return compile_world_package(directory, 1, 2, 81, 65, 0.5, 8, options);
}

std::map<std::string, double> scenario_areas(double hedgerow_width_m) {
    constexpr double pi = std::numbers::pi;
    const double h = hedgerow_width_m / 2.0;
    // The forms hold for hedgerows narrower than 4 m. From there on the north hedge reaches the
    // hamlet at z = 2, and the east hedge's round ends reach the road's end cap at z = 14 and the
    // water at z = 26.
    std::map<std::string, double> areas{
        {"road", 10 * 4 + pi * 2 * 2},
        {"water", 2 * 40 * 6},
        // The north hedge is half outside the world.
        {"hedgerow", (12 * h + pi * h * h / 2) + (8 * 2 * h + pi * h * h)},
        {"settlement", 8 * 6},
        {"meadow", 12 * 10},
        {"wood-land", 12 * 10 - 4 * 5},
    };
    double taken = 0.0;
    for (const auto& [name, area] : areas) taken += area;
    // Added after the loop, so that `taken` holds the other layers alone. With hedgerows 1 m wide
    // they take about 815.7 of the world's 2688 square metres.
    areas["base"] = 84.0 * 32.0 - taken;
    return areas;
}

LayersFolder read_layers_folder(const std::filesystem::path& folder) {
    LayersFolder result;
    result.manifest = contracts::read_json(folder / "layers.json");
    result.spacing_m = result.manifest.at("grid").at("spacing_m").as_number();
    // Names and maps grow together, so one index serves both.
    for (const Json& layer : result.manifest.at("layers").as_array()) {
        result.names.push_back(layer.at("name").as_string());
        result.maps.push_back(read_png8(folder / layer.at("file").as_string()));
    }
    for (const Json& pack : result.manifest.at("packs").as_array())
        result.packs.push_back(read_png8(folder / pack.at("file").as_string()));
    return result;
}

double cell_area_m2(std::int64_t x, std::int64_t z, std::int64_t points_x, std::int64_t points_z, double spacing_m) {
    // The halves make the cells add up to the world's exact area: 169 by 65 points at 0.5 m give
    // 168 * 64 * 0.25 = 2688 square metres, the 84 m by 32 m of the scenario.
    const double wx = x == 0 || x == points_x - 1 ? 0.5 : 1.0;
    const double wz = z == 0 || z == points_z - 1 ? 0.5 : 1.0;
    return wx * wz * spacing_m * spacing_m;
}

double weighted_area_m2(const Png8& map, double spacing_m) {
    double sum = 0.0;
    for (std::uint32_t z = 0; z < map.height; ++z)
        for (std::uint32_t x = 0; x < map.width; ++x)
            sum += map.samples[std::size_t{z} * map.width + x] / 255.0 * cell_area_m2(x, z, map.width, map.height, spacing_m);
    return sum;
}

}  // namespace veldrane::exporter::testing
