// The terrain pipeline on a world near the stored-point budget (3 by 3 sources of 1800 by
// 1800 samples, 100 gap cells: 31.4 million stored samples): build_patches,
// boundary_records and patch_statistics in ns per stored sample, beside the bare work of
// filling the derivative and strip grids, and the peak heap of the three together in bytes
// per stored sample (the four grids alone take 32). Run: build/bench/geometry_bench
#include <benchmark/benchmark.h>
#include <malloc.h>

// The counting allocator below pairs malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "budget_world.hpp"
#include "compiler/statistics.hpp"
#include "contracts/json.hpp"
#include "contracts/large_buffer.hpp"
#include "geometry/boundaries.hpp"
#include "geometry/lattice.hpp"

// Every heap byte in use and its high-water mark, counted by the allocator's own sizes.
namespace {
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* counted(void* p) {
    if (!p) throw std::bad_alloc();
    const std::size_t now = live_bytes += malloc_usable_size(p);
    std::size_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {}
    return p;
}
void uncounted(void* p) {
    if (!p) return;
    live_bytes -= malloc_usable_size(p);
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted(std::malloc(n)); }
void* operator new[](std::size_t n) { return counted(std::malloc(n)); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

using namespace veldrane;

using bench::GAP;
using bench::LAYOUT;
using bench::POINTS;
using bench::SPACING;

std::size_t stored_samples() {
    const std::size_t n = POINTS, g = GAP + 1, r = LAYOUT;
    return r * r * n * n + 2 * r * (r - 1) * n * g + (r - 1) * (r - 1) * g * g;
}

const std::vector<bundle::Bundle>& sources() {
    static const std::vector<bundle::Bundle> bundles = bench::budget_sources();
    return bundles;
}

// Shown with an SI prefix: 25n is 25 ns of CPU time per stored sample.
void per_sample(benchmark::State& state) {
    state.counters["time_per_sample"] = benchmark::Counter(
        static_cast<double>(stored_samples()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The floor: allocating and writing what the pipeline must write, patch by patch as
// build_patches does, the three derivative grids of every source and the four grids of
// every strip and corner patch.
void BM_BareGridFill(benchmark::State& state) {
    const std::size_t g = GAP + 1;
    struct Shape { std::size_t count, rows, columns, grids; };
    const Shape shapes[] = {{LAYOUT * LAYOUT, POINTS, POINTS, 3},
                            {LAYOUT * (LAYOUT - 1), POINTS, g, 4},
                            {(LAYOUT - 1) * LAYOUT, g, POINTS, 4},
                            {(LAYOUT - 1) * (LAYOUT - 1), g, g, 4}};
    for (auto _ : state) {
        std::vector<contracts::Grid> grids;
        for (const Shape& shape : shapes)
            for (std::size_t k = 0; k < shape.count * shape.grids; ++k)
                grids.emplace_back(shape.rows, shape.columns, 1.0);
        benchmark::DoNotOptimize(grids.data());
    }
    per_sample(state);
}

void BM_BuildPatches(benchmark::State& state) {
    sources();
    for (auto _ : state) {
        auto patches = geometry::build_patches(sources(), SPACING, GAP);
        benchmark::DoNotOptimize(patches.data());
    }
    per_sample(state);
}

void BM_SharedBoundaries(benchmark::State& state) {
    auto patches = geometry::build_patches(sources(), SPACING, GAP);
    for (auto _ : state) {
        auto records = geometry::boundary_records(patches, contracts::Json(2));
        benchmark::DoNotOptimize(records.lines.data());
    }
    per_sample(state);
}

void BM_PatchStatistics(benchmark::State& state) {
    auto patches = geometry::build_patches(sources(), SPACING, GAP);
    for (auto _ : state) {
        for (const auto& patch : patches) benchmark::DoNotOptimize(compiler::patch_statistics(patch, SPACING));
    }
    per_sample(state);
}

// Peak memory over the three steps, the loaded source grids included, per stored sample: the
// heap's high-water mark plus that of the huge-page path, which grids take and the counting
// allocator does not see (so an upper bound when the two peaks fall at different times).
void BM_PeakMemory(benchmark::State& state) {
    sources();
    for (auto _ : state) {
        peak_bytes = live_bytes.load();
        contracts::reset_large_buffer_peak();
        auto patches = geometry::build_patches(sources(), SPACING, GAP);
        auto records = geometry::boundary_records(patches, contracts::Json(2));
        for (const auto& patch : patches) benchmark::DoNotOptimize(compiler::patch_statistics(patch, SPACING));
        benchmark::DoNotOptimize(records.lines.data());
    }
    const auto peak = static_cast<double>(peak_bytes.load() + contracts::large_buffer_usage().peak_bytes);
    state.counters["peak_bytes_per_sample"] = peak / static_cast<double>(stored_samples());
    state.counters["stored_samples"] = static_cast<double>(stored_samples());
}

BENCHMARK(BM_BareGridFill)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BuildPatches)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SharedBoundaries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatchStatistics)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Large grids always come fresh from the system, as in a compilation that builds its
// patches once, rather than from a heap warmed by earlier iterations.
int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
