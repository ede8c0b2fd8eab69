// veldrane-export on a world at the stored-point budget (1 x 2 sources of 3980 x 3980
// samples, spacing 2 m, a 100 m transition: 31.9 million stored samples, the largest patches
// the budget allows), in each format (glb, glb within 2,000,000 vertices, png16, tiff32,
// html, 3dtiles, and the folders layers, unreal and unity), beside `veldrane validate` of the
// same package, each a fresh process of the real executable. Beside each export, the writing
// alone: as many bytes as its file holds, written in 4 MiB blocks and flushed, twice: while
// the export's file is still there, so that it fills fresh page cache as the export did, and
// again once that file is gone, into the pages it has just given back. On this shared
// virtual machine the second is often several times cheaper in system time: fresh memory
// costs the most, so an export compared with a writing that reuses its pages looks slower
// than it is. Prints, per command, the best of a few interleaved rounds (wall, CPU and system
// time each on its own), each export against validate plus its writing into fresh page
// cache in CPU, system and wall time (goal: about 1, an export does little more than
// validate and write; wall time only means something on an otherwise idle machine), each
// command's peak resident memory per stored sample (goal: exports within 8 bytes, one copy
// of the heights, of validate's), and the load average before and after. For html, at its
// default vertex budget, also the page's bytes per drawn vertex; the simplified glb's wall time
// against the full glb's (goal: at most 3x), the tileset's against validate's (goal: at most
// 5x). For layers, a folder, the writing alone is of all its bytes as one file, and the goals
// are the folder's own: at most 3x validate's wall time, and at most one float32 grid (4 bytes
// a vertex) and one 8-bit grid per layer beyond validate's peak. The world and its package are
// made once and cached. For the terrain kits, also their wall time against --format layers
// (goal: at most 1.5x) and their peak memory beyond it (goal: one 16-bit world grid and one
// 16-bit tile).
// Usage: export_bench [data directory [rounds [formats]]]   (default: <build>/export-data, 3
// rounds, every format; formats as a comma-separated list: glb,3dtiles,layers,unreal,unity)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "contracts/files.hpp"
#include "contracts/schema_catalog.hpp"
#include "export/html/html_grid.hpp"
#include "two_source_world.hpp"
#include "whole_program.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veldrane;

constexpr std::int64_t POINTS = 3980;
constexpr std::uint64_t STORED_SAMPLES = 2 * POINTS * POINTS + POINTS * 51;  // two sources, one strip of 51 columns

using Run = veldrane::bench::ChildRun;

// Writing `bytes` bytes to a new file in 4 MiB blocks and flushing it: the floor of any export.
Run write_floor(const fs::path& file, std::uint64_t bytes) {
    const auto start = std::chrono::steady_clock::now();
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const double cpu = bench::process_cpu();
    bench::write_and_flush(file, bytes);
    Run result;
    result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.cpu = bench::process_cpu() - cpu;
    getrusage(RUSAGE_SELF, &after);
    result.system = static_cast<double>(after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                    static_cast<double>(after.ru_stime.tv_usec - before.ru_stime.tv_usec) * 1e-6;
    fs::remove(file);
    return result;
}

// The best of several runs, each figure on its own.
void keep_best(Run& best, const Run& run) {
    if (best.wall == 0 || run.wall < best.wall) best.wall = run.wall;
    if (best.cpu == 0 || run.cpu < best.cpu) best.cpu = run.cpu;
    if (best.system == 0 || run.system < best.system) best.system = run.system;
    best.peak_kib = std::max(best.peak_kib, run.peak_kib);
}

std::string load_average() {
    std::string text = contracts::read_file("/proc/loadavg");
    return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

struct Format {
    const char* name;
    const char* file;
    std::vector<std::string> options;  // beyond --format name
    Run exported;
    Run writing;         // into fresh page cache
    Run writing_reused;  // into the pages the export's file gave back
    std::uint64_t bytes = 0;
    std::size_t layers = 0;  // layers only: the weight maps it wrote
};

// The glb within a budget of vertices, against the full glb's wall time.
constexpr const char* BUDGET_VERTICES = "2000000";
constexpr double SIMPLIFIED_GLB_GOAL = 3.0;
// The tileset, against validate's wall time.
constexpr double TILESET_GOAL = 5.0;

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// The bytes of a file, or of every file in a folder.
std::uint64_t output_bytes(const fs::path& output) {
    if (!fs::is_directory(output)) return fs::file_size(output);
    std::uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(output))
        if (entry.is_regular_file()) bytes += entry.file_size();
    return bytes;
}

std::size_t weight_maps(const fs::path& output) {
    if (!fs::is_directory(output / "layers")) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(output / "layers"), fs::directory_iterator()));
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path data = argc > 1 ? fs::path(argv[1]) : fs::path(VELDRANE_BINARY).parent_path() / "export-data";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string chosen = argc > 3 ? "," + std::string(argv[3]) + "," : "";
    const fs::path package = bench::two_source_package(data, POINTS);
    const std::string load_before = load_average();

    Run validate;
    std::vector<Format> formats{{"glb", "world.glb", {}, {}, {}, {}},
                                {"glb", "simplified.glb", {"--max-vertices", BUDGET_VERTICES}, {}, {}, {}},
                                {"png16", "world.png", {}, {}, {}, {}},
                                {"tiff32", "world.tif", {}, {}, {}, {}},
                                {"html", "world.html", {}, {}, {}, {}},
                                {"3dtiles", "tiles", {}, {}, {}, {}},
                                {"layers", "world-layers", {}, {}, {}, {}},
                                {"unreal", "world-unreal", {}, {}, {}, {}},
                                {"unity", "world-unity", {}, {}, {}, {}}};
    if (!chosen.empty())
        std::erase_if(formats, [&](const Format& f) { return chosen.find("," + std::string(f.name) + ",") == std::string::npos; });
    for (int round = 0; round < rounds; ++round) {
        keep_best(validate, bench::run_child(VELDRANE_BINARY, {"validate", "--input", package.string()}, data / "validate.log"));
        for (Format& format : formats) {
            const fs::path output = data / format.file;
            fs::remove_all(output);
            std::vector<std::string> arguments{"--input", package.string(), "--output", output.string(), "--format",
                                               format.name};
            arguments.insert(arguments.end(), format.options.begin(), format.options.end());
            keep_best(format.exported, bench::run_child(VELDRANE_EXPORT_BINARY, arguments, data / "export.log"));
            format.bytes = output_bytes(output);
            format.layers = weight_maps(output);
            keep_best(format.writing, write_floor(data / "floor.bin", format.bytes));
            fs::remove_all(output);
            keep_best(format.writing_reused, write_floor(data / "floor.bin", format.bytes));
        }
    }

    const auto per_sample = [](long kib) { return static_cast<double>(kib) * 1024.0 / static_cast<double>(STORED_SAMPLES); };
    std::printf("world 1x2 of %lld x %lld samples: %llu stored samples; best of %d rounds; load average %s before, %s after\n",
                static_cast<long long>(POINTS), static_cast<long long>(POINTS),
                static_cast<unsigned long long>(STORED_SAMPLES), rounds, load_before.c_str(), load_average().c_str());
    const auto line = [&](const std::string& name, const Run& r) {
        std::printf("  %-22s: %6.2f s wall, %6.2f s CPU (%5.2f s system)", name.c_str(), r.wall, r.cpu, r.system);
        if (r.peak_kib > 0) std::printf(", peak %.1f bytes per stored sample", per_sample(r.peak_kib));
        std::printf("\n");
    };
    line("validate", validate);
    for (const Format& format : formats) {
        std::string name = format.name;
        for (const std::string& option : format.options) name += " " + option;
        std::printf("%s, %.1f MiB:\n", name.c_str(), static_cast<double>(format.bytes) / 1048576.0);
        line("export " + name, format.exported);
        line("writing alone", format.writing);
        line("writing, reused pages", format.writing_reused);
        const Run& e = format.exported;
        const Run& w = format.writing;
        const Run& r = format.writing_reused;
        std::printf("  export / (validate + writing): %.2fx CPU, %.2fx system, %.2fx wall (goal: about 1); "
                    "with the writing into reused pages %.2fx CPU, %.2fx system\n",
                    e.cpu / (validate.cpu + w.cpu), e.system / (validate.system + w.system),
                    e.wall / (validate.wall + w.wall), e.cpu / (validate.cpu + r.cpu),
                    e.system / (validate.system + r.system));
        std::printf("  export peak - validate peak: %+.1f bytes per stored sample (goal <= 8, one copy of the heights)\n",
                    per_sample(e.peak_kib) - per_sample(validate.peak_kib));
        std::printf("  export CPU per stored sample beyond validate and writing: %.0f ns\n",
                    (e.cpu - validate.cpu - w.cpu) * 1e9 / static_cast<double>(STORED_SAMPLES));
        if (format.layers > 0) {
            const double allowed = 4.0 + static_cast<double>(format.layers);
            std::printf("  layers: %.2fx validate's wall time (goal <= 3); peak beyond validate %+.1f bytes per stored "
                        "sample (goal <= %.0f: a float32 grid and an 8-bit grid for each of %zu layers)\n",
                        e.wall / validate.wall, per_sample(e.peak_kib) - per_sample(validate.peak_kib), allowed,
                        format.layers);
        }
    }
    const auto named = [&](std::string_view file) {
        const auto found = std::find_if(formats.begin(), formats.end(), [&](const Format& f) { return f.file == file; });
        return found == formats.end() ? nullptr : &*found;
    };
    const Format* full = named("world.glb");
    const Format* simplified = named("simplified.glb");
    if (full && simplified) {
        const double ratio = simplified->exported.wall / full->exported.wall;
        std::printf("glb --max-vertices %s / glb: %.2fx wall (goal <= %.3g, %s)\n", BUDGET_VERTICES, ratio,
                    SIMPLIFIED_GLB_GOAL, verdict(ratio <= SIMPLIFIED_GLB_GOAL));
    }
    if (const Format* tiles = named("tiles")) {
        const double ratio = tiles->exported.wall / validate.wall;
        std::printf("3dtiles / validate: %.2fx wall (goal <= %.3g, %s); 3dtiles / (validate + writing its bytes): %.2fx wall\n",
                    ratio, TILESET_GOAL, verdict(ratio <= TILESET_GOAL),
                    tiles->exported.wall / (validate.wall + tiles->writing.wall));
    }
    const Format* html = named("world.html");
    const std::int64_t points_x = 2 * POINTS + 49, points_z = POINTS;  // two sources and the strip between
    if (const Format* layers = named("world-layers")) {
        const double world_grid_kib = static_cast<double>(points_x * points_z) * 2.0 / 1024.0;
        const std::pair<const char*, double> kits[] = {{"world-unreal", 1017.0 * 1017.0 * 2.0 / 1024.0},
                                                       {"world-unity", 4097.0 * 4097.0 * 2.0 / 1024.0}};
        for (const auto& [file, tile_kib] : kits) {
            const Format* kit = named(file);
            if (kit == nullptr) continue;
            const double ratio = kit->exported.wall / layers->exported.wall;
            const double beyond = static_cast<double>(kit->exported.peak_kib - layers->exported.peak_kib);
            std::printf("%s kit / layers: %.2fx wall (goal <= 1.5: %s); peak %+.1f MiB beyond layers (goal <= %.1f MiB, "
                        "a 16-bit world grid and a tile: %s)\n",
                        kit->name, ratio, verdict(ratio <= 1.5), beyond / 1024.0, (world_grid_kib + tile_kib) / 1024.0,
                        verdict(beyond <= world_grid_kib + tile_kib));
        }
    }
    if (html != nullptr) {
        const std::int64_t stride = exporter::choose_stride(points_x, points_z, exporter::DEFAULT_MAX_VERTICES);
        const std::uint64_t drawn =
            exporter::drawn_indices(points_x, stride).size() * exporter::drawn_indices(points_z, stride).size();
        std::printf("html at stride %lld: %llu drawn vertices, %.2f bytes per drawn vertex\n", static_cast<long long>(stride),
                    static_cast<unsigned long long>(drawn),
                    static_cast<double>(html->bytes) / static_cast<double>(drawn));
    }
    return 0;
}
