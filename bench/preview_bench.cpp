// The preview of a world near the stored-point budget (3 by 3 sources of 1800 by 1800
// samples, 100 gap cells: 31.4 million stored samples): drawing the 2048-pixel picture
// from the patches in memory, encoding it as PNG, and reading the patches back from their
// heightfield files. Run: build/bench/preview_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "budget_world.hpp"
#include "contracts/files.hpp"
#include "contracts/json.hpp"
#include "contracts/json_writer.hpp"
#include "geometry/lattice.hpp"
#include "preview/png_file.hpp"
#include "preview/render.hpp"
#include "preview/world_view.hpp"
#include "support/scratch_directory.hpp"

namespace {

using namespace veldrane;
using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

using bench::GAP;
using bench::LAYOUT;
using bench::SPACING;

std::vector<geometry::Patch> patches() { return geometry::build_patches(bench::budget_sources(), SPACING, GAP); }

preview::WorldView world_of(const std::vector<geometry::Patch>& all) {
    preview::WorldView world;
    world.spacing_m = SPACING;
    world.lattice_rows = world.lattice_columns = 2 * LAYOUT - 1;
    for (const geometry::Patch& patch : all) {
        preview::PatchView view;
        view.kind = patch.kind;
        view.lattice_row = static_cast<std::size_t>(patch.lattice_row);
        view.lattice_column = static_cast<std::size_t>(patch.lattice_column);
        view.min_x_m = static_cast<double>(patch.grid_x) * SPACING;
        view.min_z_m = static_cast<double>(patch.grid_z) * SPACING;
        view.max_x_m = static_cast<double>(patch.grid_x + static_cast<std::int64_t>(patch.nx()) - 1) * SPACING;
        view.max_z_m = static_cast<double>(patch.grid_z + static_cast<std::int64_t>(patch.nz()) - 1) * SPACING;
        view.heights = *patch.heights;
        view.water_level_m = 110.0;
        world.width_m = std::max(world.width_m, view.max_x_m);
        world.depth_m = std::max(world.depth_m, view.max_z_m);
        world.patches.push_back(std::move(view));
    }
    return world;
}

const preview::WorldView& world() {
    static const preview::WorldView view = world_of(patches());
    return view;
}

void BM_Render(benchmark::State& state) {
    world();
    for (auto _ : state) benchmark::DoNotOptimize(preview::render(world(), preview::DEFAULT_WIDTH_PX).rgb.data());
}

void BM_EncodePng(benchmark::State& state) {
    const preview::Image image = preview::render(world(), preview::DEFAULT_WIDTH_PX);
    for (auto _ : state) benchmark::DoNotOptimize(preview::encode_png(image));
    state.counters["png_bytes"] = static_cast<double>(preview::encode_png(image).size());
}

// Reading the heightfield files back into grids; a descriptor with just what the reader
// needs stands in for a compiled package.
void BM_ReadHeightfields(benchmark::State& state) {
    test_support::ScratchDirectory scratch;
    JsonArray descriptors, water;
    for (const geometry::Patch& patch : patches()) {
        JsonArray rows;
        for (std::size_t i = 0; i < patch.nz(); ++i)
            rows.push_back(JsonArray(patch.heights->row(i), patch.heights->row(i) + patch.nx()));
        const std::string relative = "terrain/" + patch.identifier + ".json";
        std::filesystem::create_directories(scratch / "terrain");
        contracts::write_file(scratch / relative,
                              contracts::json_bytes(JsonObject{{"point_count_x", patch.nx()},
                                                               {"point_count_z", patch.nz()},
                                                               {"heights_m", std::move(rows)}}));
        const auto at = [](std::int64_t index) { return static_cast<double>(index) * SPACING; };
        descriptors.push_back(JsonObject{
            {"id", patch.identifier},
            {"kind", geometry::kind_name(patch.kind)},
            {"lattice_row", patch.lattice_row},
            {"lattice_column", patch.lattice_column},
            {"bounds_m", JsonObject{{"min_x", at(patch.grid_x)},
                                    {"min_z", at(patch.grid_z)},
                                    {"max_x", at(patch.grid_x + static_cast<std::int64_t>(patch.nx()) - 1)},
                                    {"max_z", at(patch.grid_z + static_cast<std::int64_t>(patch.nz()) - 1)}}},
            {"terrain", JsonObject{{"path", relative}}},
        });
    }
    const preview::WorldView& expected = world();
    contracts::write_file(scratch / "world.json",
                          contracts::json_bytes(JsonObject{
                              {"spacing_m", SPACING},
                              {"rows", LAYOUT},
                              {"columns", LAYOUT},
                              {"bounds_m", JsonObject{{"max_x", expected.width_m}, {"max_z", expected.depth_m}}},
                              {"patches", std::move(descriptors)},
                              {"water_regions", std::move(water)},
                              {"sources", JsonArray{}},
                          }));
    for (auto _ : state) benchmark::DoNotOptimize(preview::load_world_view(scratch.path()).patches.data());
}

BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadHeightfields)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
