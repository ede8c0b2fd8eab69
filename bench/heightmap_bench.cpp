// Heightmap decoding beside the bare libspng decode of the same file, and the scenery
// contract over many entities.
#include <benchmark/benchmark.h>
#include <spng.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bundle/scenery.hpp"
#include "bundle/terrain.hpp"
#include "contracts/json.hpp"
#include "contracts/schema_catalog.hpp"
#include "support/png_writer.hpp"

namespace {

using veldrane::contracts::Json;
using veldrane::contracts::JsonArray;
using veldrane::contracts::JsonObject;

// Rolling hills: smooth, so the PNG compresses like a real heightmap.
std::string hills_png(std::uint32_t side, bool interlaced) {
    // Widening side before multiplying keeps the product out of 32-bit arithmetic, where a side of
    // 65536 would wrap to 0.
    std::vector<std::uint16_t> samples(std::size_t{side} * side);
    // The two waves add at most 20000 + 9000 to either side of 32767.5, so samples stay between
    // 3767.5 and 61767.5 and the cast to 16 bits cannot overflow.
    for (std::uint32_t z = 0; z < side; ++z)
        for (std::uint32_t x = 0; x < side; ++x)
            samples[std::size_t{z} * side + x] =
                static_cast<std::uint16_t>(32767.5 + 20000 * std::sin(x * 0.013) * std::cos(z * 0.017) + 9000 * std::sin((x + z) * 0.002));
    return veldrane::test_support::encode_png16(samples, side, side, {.interlaced = interlaced});
}

Json points_metadata(std::int64_t side) {
    return Json(JsonObject{
        {"elevation_points", Json(JsonObject{{"x", side}, {"z", side}, {"total", side * side}})},
        {"minimum_elevation_m", -42.5},
        {"maximum_elevation_m", 812.25},
    });
}

// The first argument is the side and the second turns interlacing on. The image and its metadata
// are built from the same side before the loop, so only decoding is timed.
void BM_DecodeHeightmap(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(state.range(0));
    const std::string png = hills_png(side, state.range(1) != 0);
    const Json metadata = points_metadata(side);
    for (auto _ : state) benchmark::DoNotOptimize(veldrane::bundle::decode_heightmap(png, metadata));
    // One item is one sample. The iteration count comes first, so the whole product is computed in
    // 64 bits.
    state.SetItemsProcessed(state.iterations() * side * side);
}

// The library alone: decode into 16-bit samples, nothing else.
void BM_SpngDecodeOnly(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(state.range(0));
    const std::string png = hills_png(side, state.range(1) != 0);
    // Allocated once and reused by every iteration, so the baseline does not pay for a new output
    // buffer each time.
    std::vector<std::uint16_t> samples(std::size_t{side} * side);
    for (auto _ : state) {
        // A libspng context serves one image, so each iteration needs a new one and its setup is
        // part of the measured time.
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, png.data(), png.size());
        // The output size is in bytes, two per sample: 32,000,000 for a side of 4000. SPNG_FMT_PNG
        // keeps the file's own 16-bit samples, in host byte order.
        if (spng_decode_image(ctx, samples.data(), samples.size() * 2, SPNG_FMT_PNG, 0) != 0)
            state.SkipWithError("decode failed");
        // Reached after a failed decode too, because SkipWithError does not leave the loop body.
        spng_ctx_free(ctx);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}

// Keep these arguments equal to those of BM_SpngDecodeOnly, so that each result has a baseline for
// the same image.
BENCHMARK(BM_DecodeHeightmap)->Args({1025, 0})->Args({4000, 0})->Args({4000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpngDecodeOnly)->Args({1025, 0})->Args({4000, 0})->Args({4000, 1})->Unit(benchmark::kMillisecond);

// n entities per collection, each with a position or a short polyline, all resolving.
Json busy_scenery(int n) {
    JsonObject scenery{
        {"world", Json(JsonObject{{"width_m", 1000.0}, {"depth_m", 1000.0}, {"terrain_spacing_m", 2.0}})},
        {"terrain_float32_sha256", std::string(64, '0')},
    };
    // These names also become id prefixes, and the prefabs and plants below refer to "roads-i" and
    // "land_use_regions-i"; renaming one here leaves those references dangling.
    const char* shapes[] = {"place_regions", "land_use_regions", "roads", "hedgerows"};
    for (const char* collection : shapes) {
        JsonArray entities;
        for (int i = 0; i < n; ++i) {
            JsonArray points;
            // The remainders keep points inside the 1000 m world, at most 997.5 in x and 990.75 in
            // z. Entity 1000 starts at (3, 9) and ends at (4.5, 9.75).
            for (int k = 0; k < 4; ++k) points.push_back(Json(JsonArray{(i % 997) + k * 0.5, (i % 991) + k * 0.25}));
            entities.push_back(Json(JsonObject{{"id", std::string(collection) + "-" + std::to_string(i)},
                                               {"points", Json(std::move(points))}}));
        }
        scenery.set(collection, Json(std::move(entities)));
    }
    JsonArray prefabs;
    JsonArray plants;
    // Each index has a road and a region of the same number, since all the collections have n
    // entries, so every reference finds its target.
    for (int i = 0; i < n; ++i) {
        prefabs.push_back(Json(JsonObject{{"id", "prefab-" + std::to_string(i)}, {"asset_id", "house"}, {"x_m", i % 1000},
                                          {"z_m", 3.5}, {"frontage_road_id", "roads-" + std::to_string(i)}}));
        plants.push_back(Json(JsonObject{{"id", "plant-" + std::to_string(i)}, {"asset_id", "oak"}, {"x_m", 7.25},
                                         {"z_m", i % 1000}, {"source_region_id", "land_use_regions-" + std::to_string(i)}}));
    }
    scenery.set("prefab_instances", Json(std::move(prefabs)));
    scenery.set("vegetation_instances", Json(std::move(plants)));
    return Json(std::move(scenery));
}

void BM_ValidateScenery(benchmark::State& state) {
    veldrane::contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
    const Json scenery = busy_scenery(static_cast<int>(state.range(0)));
    // Width, depth and spacing repeat the values in the scenery's own world object; change them
    // together.
    const Json metadata(JsonObject{{"world_width_m", 1000.0}, {"world_depth_m", 1000.0}, {"terrain_spacing_m", 2.0}});
    for (auto _ : state) benchmark::DoNotOptimize(veldrane::bundle::validate_scenery(scenery, metadata, nullptr));
    // Six collections of n entities each: 60,000 items per iteration for the registered 10,000.
    state.SetItemsProcessed(state.iterations() * state.range(0) * 6);
}

BENCHMARK(BM_ValidateScenery)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
