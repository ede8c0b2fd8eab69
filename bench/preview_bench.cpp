// The preview of a world near the stored-point budget (3 by 3 sources of 1800 by 1800
// samples, 100 gap cells: 31.4 million stored samples): drawing the 2048-pixel picture
// from the patches in memory and encoding it as PNG; beside them, validating a smaller
// compiled package into the view the picture is drawn from. Run: build/bench/preview_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>

#include "budget_world.hpp"
#include "compiler/compile_world.hpp"
#include "contracts/schema_catalog.hpp"
#include "geometry/lattice.hpp"
#include "preview/png_file.hpp"
#include "preview/render.hpp"
#include "preview/world_view.hpp"
#include "support/world_fixture.hpp"
#include "support/scratch_directory.hpp"
#include "validation/validate_world.hpp"

namespace {

using namespace veldrane;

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

// Validating a compiled package and taking its view: every heightfield read and checked
// once, the grids moved into the picture's patches. 2 by 2 sources of 1000 by 1000 samples
// (4.2 million stored samples), compiled once before the timing.
void BM_ValidateAndView(benchmark::State& state) {
    contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
    test_support::ScratchDirectory scratch;
    test_support::WorldOptions options;
    options.rows = options.columns = 2;
    options.transition_width_m = 100;
    options.bundle.shape.points_x = options.bundle.shape.points_z = 1000;
    compiler::compile_world(test_support::write_world(scratch.path(), options), scratch / "package");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            preview::load_world_view(validation::validate_package(scratch / "package")).patches.data());
}

BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateAndView)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
