// Peak resident memory per scenery item of every program that reads a package: worlds of
// 9 x 9 terrains at 2 m carrying many vegetation instances (by default 1,000,000: runtime
// documents of about 100 MB in all), all in one source and spread over 3 x 3 sources, each
// beside the same world without them. Validation and compile take a source's scenery at a
// time, the exports keep every source's items, so the second world shows what an export
// holds per item. Each program runs as a user runs it, a fresh process of the real
// executable: compile, validate and veldrane-export in every format. Prints per program its
// peak with and without the items and the difference per item. Goals: png16 and tiff32 do
// not read the scenery, so they cost no more per item than validate; glb and html hold a
// compact record per item (about 160 bytes with its texts), so they cost at most validate's
// per item and 200 bytes more. The bundles and packages are made once and cached.
// Usage: scenery_memory_bench [data directory [items]]   (default: <build>/scenery-data, 1000000)
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "contracts/files.hpp"
#include "contracts/json.hpp"
#include "support/bundle_fixture.hpp"
#include "whole_program.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veldrane;
using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

constexpr double PER_ITEM_GOAL_BEYOND_VALIDATE = 200.0;

// A layout of `sides` by `sides` bundles sharing `items` vegetation instances, spread over
// each one's land-use region, made in a child process: a child's peak memory counts what it shared with this process
// when it was made, and the allocator would keep the document's memory here.
fs::path make_world(const fs::path& directory, std::size_t items, int sides) {
    const fs::path layout = directory / "layout.json";
    if (fs::exists(layout)) return layout;
    const pid_t child = fork();
    if (child != 0) {
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(layout)) {
            std::fprintf(stderr, "making the world under %s failed\n", directory.c_str());
            std::exit(1);
        }
        return layout;
    }
    fs::create_directories(directory);
    test_support::BundleOptions options;
    options.shape.points_x = options.shape.points_z = 9;
    const double width = options.shape.width_m(), depth = options.shape.depth_m();
    const std::size_t sources = static_cast<std::size_t>(sides * sides);
    std::string bundles;
    for (std::size_t s = 0; s < sources; ++s) {
        test_support::BundleFixture bundle = test_support::valid_bundle(options);
        JsonArray vegetation;
        for (std::size_t k = s; k < items; k += sources) {
            const double t = 0.5 + 0.4 * static_cast<double>((k * 7919) % 100003) / 100003.0;
            const double u = 0.5 + 0.4 * static_cast<double>((k * 104729) % 99991) / 99991.0;
            vegetation.push_back(JsonObject{{"id", "veg-" + std::to_string(k)}, {"asset_id", "oak"},
                                            {"x_m", width * t}, {"z_m", depth * u}, {"source_region_id", "landuse-1"}});
        }
        bundle.runtime.as_object().set("vegetation_instances", std::move(vegetation));
        const std::string id = "s" + std::to_string(s);
        bundle.write(directory / (id + ".zip"));
        bundles += std::string(s == 0 ? "" : ",") + R"({"id": ")" + id + R"(", "path": ")" + id + R"(.zip", "row": )" +
                   std::to_string(s / static_cast<std::size_t>(sides)) + R"(, "column": )" +
                   std::to_string(s % static_cast<std::size_t>(sides)) + "}";
    }
    contracts::write_file(layout, R"({"schema_version": 1, "name": "Scenery", "transition_width_m": 4, "bundles": [)" +
                                      bundles + "]}");
    std::_Exit(0);
}

struct Program {
    std::string name;
    long with_items_kib = 0;
    long without_items_kib = 0;
};

// The peak of each program on the world under `directory`: compile (once, kept), validate and
// every export.
std::vector<Program> measure(const fs::path& directory) {
    const fs::path package = directory / "package";
    const fs::path log = directory / "run.log";
    std::vector<Program> programs;
    const auto record = [&](const std::string& name, const bench::ChildRun& run) {
        programs.push_back({name, run.peak_kib, 0});
    };
    if (!fs::exists(package / "world.json")) {
        fs::remove_all(package);
        record("compile", bench::run_child(VELDRANE_BINARY, {"compile", "--layout", (directory / "layout.json").string(),
                                                             "--output", package.string()}, log));
    } else {
        // Compile again into a scratch name, for its figure.
        const fs::path again = directory / "again";
        fs::remove_all(again);
        record("compile", bench::run_child(VELDRANE_BINARY, {"compile", "--layout", (directory / "layout.json").string(),
                                                             "--output", again.string()}, log));
        fs::remove_all(again);
    }
    record("validate", bench::run_child(VELDRANE_BINARY, {"validate", "--input", package.string()}, log));
    for (const char* format : {"glb", "html", "png16", "tiff32"}) {
        const fs::path output = directory / (std::string("world.") + format);
        fs::remove(output);
        record(std::string("export ") + format,
               bench::run_child(VELDRANE_EXPORT_BINARY,
                                {"--input", package.string(), "--output", output.string(), "--format", format}, log));
        fs::remove(output);
    }
    return programs;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path data = argc > 1 ? fs::path(argv[1]) : fs::path(VELDRANE_BINARY).parent_path() / "scenery-data";
    const std::size_t items = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1'000'000;
    for (const int sides : {1, 3}) {
        const std::string shape = std::to_string(sides) + "x" + std::to_string(sides);
        const fs::path with = data / (shape + "-items-" + std::to_string(items)), without = data / (shape + "-items-0");
        make_world(with, items, sides);
        make_world(without, 0, sides);
        std::printf("%zu vegetation instances in %d source%s of 9 x 9 samples:\n", items, sides * sides,
                    sides == 1 ? "" : "s");

        std::vector<Program> programs = measure(with);
        const std::vector<Program> empty = measure(without);
        for (std::size_t i = 0; i < programs.size(); ++i) programs[i].without_items_kib = empty[i].with_items_kib;

        const auto per_item = [&](const Program& p) {
            return static_cast<double>(p.with_items_kib - p.without_items_kib) * 1024.0 / static_cast<double>(items);
        };
        double validate_per_item = 0.0;
        for (const Program& p : programs)
            if (p.name == "validate") validate_per_item = per_item(p);
        for (const Program& p : programs) {
            std::printf("  %-14s: peak %8.1f MiB, %6.1f MiB without the items: %7.1f bytes per item", p.name.c_str(),
                        static_cast<double>(p.with_items_kib) / 1024.0, static_cast<double>(p.without_items_kib) / 1024.0,
                        per_item(p));
            if (p.name == "export png16" || p.name == "export tiff32")
                std::printf(" (goal <= validate's %.1f: %s)", validate_per_item,
                            per_item(p) <= validate_per_item * 1.02 ? "met" : "not met");
            if (p.name == "export glb" || p.name == "export html")
                std::printf(" (goal <= validate's + %.0f: %s)", PER_ITEM_GOAL_BEYOND_VALIDATE,
                            per_item(p) <= validate_per_item + PER_ITEM_GOAL_BEYOND_VALIDATE ? "met" : "not met");
            std::printf("\n");
        }
    }
    return 0;
}
