// compile and validate as a user runs them, each command a fresh process of the real
// executable, on three worlds: two at the stored-point budget (1 x 2 sources of 3980 x 3980
// samples and 2 x 2 of 2730 x 2730) and one of many small sources (14 x 14 of 177 x 177), all
// at spacing 2 m with a 100 m transition. Beside them, in the same run, their floor: for
// compile, bare libspng decoding every heightmap, the faster of bare std::to_chars and bare
// {fmt} writing the shortest text of every stored height, bare fast_float parsing every height
// and SHA-256 of the heightfield bytes twice; for validate, the parsing and one SHA-256. And
// the Python way, measured on one heightfield: json, hashlib and jsonschema reading, checking
// and writing it. Prints every figure of the goals: each command's ratio to its floor, its
// peak resident memory per stored sample, the many-sources world's wall time per stored sample
// against the budget worlds', and the budget worlds' processor time per stored sample against
// Python's per number. On the budget worlds it also runs veldrane-export in every format and
// prints each export's time against the validate of the same package (the goal: about a
// validate plus the writing of its file) and its peak memory against validate's (goal: at most
// one more copy of the heights, 8 bytes per stored sample). bench/export_bench looks closer at
// the exports. The worlds are generated once and cached beside the executable.
// Usage: end_to_end_bench [data directory [executable]]
//        (defaults: <build>/end-to-end-data and this build's veldrane; another executable, such
//        as an earlier build, is measured on the same worlds for a before-and-after comparison)
#include <fast_float/fast_float.h>
#include <fmt/format.h>
#include <spng.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "contracts/digest.hpp"
#include "contracts/files.hpp"
#include "support/bundle_fixture.hpp"
#include "whole_program.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veldrane;

struct World {
    const char* name;
    int rows;
    int columns;
    std::int64_t points;
    bool budget;  // at the stored-point budget; otherwise the world of many small sources
};
constexpr World WORLDS[] = {{"1x2", 1, 2, 3980, true}, {"2x2", 2, 2, 2730, true}, {"14x14", 14, 14, 177, false}};
constexpr std::int64_t GAP_SAMPLES = 51;  // 100 m at 2 m: 50 cells

// Goals.
constexpr double COMPILE_GOAL = 1.1;
constexpr double VALIDATE_GOAL = 1.15;
constexpr double COMPILE_BYTES_GOAL = 9;
constexpr double VALIDATE_BYTES_GOAL = 8.5;
constexpr double MANY_SOURCES_GOAL = 1.2;
// The many-sources world's compile and validate, each against its own floor.
constexpr double MANY_SOURCES_FLOOR_GOAL = 1.3;
constexpr double PYTHON_GOAL = 30;

std::uint64_t stored_samples(const World& w) {
    const std::uint64_t n = static_cast<std::uint64_t>(w.points), r = w.rows, c = w.columns, g = GAP_SAMPLES;
    return r * c * n * n + r * (c - 1) * n * g + (r - 1) * c * n * g + (r - 1) * (c - 1) * g * g;
}

// Wall and CPU seconds (user and system) of one piece of work.
struct Cost {
    double wall = 0;
    double cpu = 0;
    Cost& operator+=(const Cost& other) {
        wall += other.wall;
        cpu += other.cpu;
        return *this;
    }
};

template <class Work>
Cost measure(Work&& work) {
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = bench::process_cpu();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(), bench::process_cpu() - cpu};
}

// The bundles (all cells share one terrain), their heightmaps as files, and the layout.
void generate(const World& world, const fs::path& directory) {
    if (fs::exists(directory / "layout.json")) return;
    std::printf("generating world %s under %s\n", world.name, directory.c_str());
    fs::create_directories(directory);
    test_support::BundleOptions options;
    options.shape.points_x = options.shape.points_z = world.points;
    const test_support::BundleFixture bundle = test_support::valid_bundle(options);
    contracts::write_file(directory / "heightmap.png", bundle.heightmap_png());
    std::string entries;
    for (int r = 0; r < world.rows; ++r)
        for (int c = 0; c < world.columns; ++c) {
            const std::string id = "s" + std::to_string(r) + "_" + std::to_string(c);
            bundle.write(directory / (id + ".zip"));
            entries += std::string(entries.empty() ? "" : ",") + R"({"id": ")" + id + R"(", "path": ")" + id +
                       R"(.zip", "row": )" + std::to_string(r) + R"(, "column": )" + std::to_string(c) + "}";
        }
    contracts::write_file(directory / "layout.json", R"({"schema_version": 1, "name": "Budget", )"
                                                     R"("transition_width_m": 100, "bundles": [)" + entries + "]}");
}

// Runs the executable with `arguments` in a fresh process; its output goes to `log`.
std::string executable = VELDRANE_BINARY;

Cost run(const std::vector<std::string>& arguments, const fs::path& log, long& peak_kib,
         const std::string& program = executable) {
    // Each command starts with the disk quiet: the flushes of one are not paid by the next.
    ::sync();
    const bench::ChildRun child = bench::run_child(program, arguments, log);
    peak_kib = child.peak_kib;
    return {child.wall, child.cpu};
}

struct Floor {
    Cost png, to_chars, format_to, parse, sha256;
    std::uint64_t numbers = 0;
    std::uint64_t bytes = 0;

    // The faster of the two float-text libraries, so that the floor is the best one can do.
    const Cost& float_text() const { return to_chars.cpu <= format_to.cpu ? to_chars : format_to; }
    Cost compile() const {
        Cost sum = png;
        sum += float_text();
        sum += parse;
        sum += sha256;
        sum += sha256;
        return sum;
    }
    Cost validate() const {
        Cost sum = parse;
        sum += sha256;
        return sum;
    }
};

// The bare libraries on the same data: the heightmaps of the world's bundles and the
// heightfield files of its package.
Floor measure_floor(const World& world, const fs::path& directory, const fs::path& package) {
    Floor floor;
    const std::string png = contracts::read_file(directory / "heightmap.png");
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(world.points * world.points));
    for (int k = 0; k < world.rows * world.columns; ++k)
        floor.png += measure([&] {
            spng_ctx* ctx = spng_ctx_new(0);
            spng_set_png_buffer(ctx, png.data(), png.size());
            if (spng_decode_image(ctx, samples.data(), samples.size() * 2, SPNG_FMT_PNG, 0) != 0) std::abort();
            spng_ctx_free(ctx);
        });
    // Buffers of the bare loops sized up front: their growth is not the libraries' work.
    std::vector<double> heights;
    heights.reserve(static_cast<std::size_t>(world.points * world.points) + 64);
    std::string text;
    for (const auto& entry : fs::directory_iterator(package / "terrain")) {
        const std::string bytes = contracts::read_file(entry.path());
        floor.bytes += bytes.size();
        // Every number of the file, in order: the heights, after a few header numbers.
        heights.clear();
        floor.parse += measure([&] {
            const char* p = bytes.data();
            const char* const end = p + bytes.size();
            while (p < end) {
                if ((*p >= '0' && *p <= '9') || *p == '-') {
                    double value;
                    p = fast_float::from_chars(p, end, value).ptr;
                    heights.push_back(value);
                } else if (*p == '"') {
                    p = static_cast<const char*>(std::memchr(p + 1, '"', static_cast<std::size_t>(end - p - 1))) + 1;
                } else {
                    ++p;
                }
            }
        });
        floor.numbers += heights.size();
        text.resize(heights.size() * 25);
        floor.to_chars += measure([&] {
            char* out = text.data();
            for (double h : heights) {
                out = std::to_chars(out, out + 24, h).ptr;
                *out++ = ',';
            }
            if (out == text.data()) std::abort();
        });
        floor.format_to += measure([&] {
            char* out = text.data();
            for (double h : heights) {
                out = fmt::format_to(out, FMT_STRING("{}"), h);
                *out++ = ',';
            }
            if (out == text.data()) std::abort();
        });
        floor.sha256 += measure([&] {
            if (contracts::sha256(bytes).empty()) std::abort();
        });
    }
    return floor;
}

// The Python way on one heightfield, in processor seconds per number: read it (json.loads),
// hash it, validate it against the world schema's terrain definition (jsonschema), and write
// it canonically and hash that (json.dumps, hashlib). Negative when Python or jsonschema is
// missing.
double python_seconds_per_number(const fs::path& heightfield) {
    const fs::path schema = fs::path(VELDRANE_BINARY).parent_path() / "schemas" / "world-v1.schema.json";
    const std::string script =
        "import hashlib, json, sys, time\n"
        "import jsonschema\n"
        "definitions = json.load(open(sys.argv[1]))['$defs']\n"
        "raw = open(sys.argv[2], 'rb').read()\n"
        "start = time.process_time()\n"
        "document = json.loads(raw)\n"
        "hashlib.sha256(raw).hexdigest()\n"
        "jsonschema.Draft202012Validator({'$ref': '#/$defs/terrain', '$defs': definitions}).validate(document)\n"
        "text = json.dumps(document, sort_keys=True, separators=(',', ':'), ensure_ascii=False) + '\\n'\n"
        "hashlib.sha256(text.encode()).hexdigest()\n"
        "numbers = sum(len(row) for row in document['heights_m'])\n"
        "print((time.process_time() - start) / numbers)\n";
    const fs::path script_file = heightfield.parent_path().parent_path().parent_path() / "python_way.py";
    contracts::write_file(script_file, script);
    const std::string command = "python3 '" + script_file.string() + "' '" + schema.string() + "' '" +
                                heightfield.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    if (!read || status != 0) return -1;
    return std::strtod(line, nullptr);
}

// The smallest heightfield of the package that still holds at least 100,000 numbers.
fs::path python_sample(const fs::path& package) {
    fs::path best;
    std::uintmax_t best_size = 0;
    for (const auto& entry : fs::directory_iterator(package / "terrain")) {
        const std::uintmax_t size = entry.file_size();
        if (size >= 1'000'000 && (best.empty() || size < best_size)) {
            best = entry.path();
            best_size = size;
        }
    }
    return best;
}

struct Totals {
    Cost compile, validate;
    std::uint64_t samples = 0;
    double wall_ns() const { return (compile.wall + validate.wall) * 1e9 / static_cast<double>(samples); }
    double cpu_ns() const { return (compile.cpu + validate.cpu) * 1e9 / static_cast<double>(samples); }
    double compile_wall_ns() const { return compile.wall * 1e9 / static_cast<double>(samples); }
    double validate_wall_ns() const { return validate.wall * 1e9 / static_cast<double>(samples); }
};

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// The bare writing of `bytes` bytes into a new file in blocks of 4 MiB, flushed, as an export
// writes its file.
Cost measure_writing(const fs::path& path, std::uint64_t bytes) {
    ::sync();
    const Cost cost = measure([&] { bench::write_and_flush(path, bytes); });
    fs::remove(path);
    return cost;
}

// veldrane-export of the package in every format, each against the validate before it and the
// bare writing of its file.
void measure_exports(const fs::path& directory, const fs::path& package, std::uint64_t samples, const Cost& validate,
                     long validate_kib) {
    struct Format {
        const char* name;
        const char* file;
    };
    constexpr Format FORMATS[] = {{"glb", "world.glb"}, {"png16", "world.png"}, {"tiff32", "world.tif"},
                                  {"html", "world.html"}};
    const auto per_sample = [&](long kib) { return static_cast<double>(kib) * 1024.0 / static_cast<double>(samples); };
    for (const Format& format : FORMATS) {
        const fs::path output = directory / format.file;
        fs::remove(output);
        long kib = 0;
        const Cost exported = run({"--input", package.string(), "--output", output.string(), "--format", format.name},
                                  directory / "export.log", kib, VELDRANE_EXPORT_BINARY);
        const std::uint64_t bytes = fs::file_size(output);
        fs::remove(output);
        const Cost writing = measure_writing(directory / "writing.bin", bytes);
        std::printf("  export %-6s: %6.2f s wall, %6.2f s CPU, %7.1f MiB (writing alone %.2f s CPU): %.2fx CPU of "
                    "validate + writing; peak %.1f bytes per stored sample, %+.1f beside validate (goal <= 8, %s)\n",
                    format.name, exported.wall, exported.cpu, static_cast<double>(bytes) / 1048576.0, writing.cpu,
                    exported.cpu / (validate.cpu + writing.cpu), per_sample(kib), per_sample(kib) - per_sample(validate_kib),
                    verdict(per_sample(kib) - per_sample(validate_kib) <= 8));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path data = argc > 1 ? fs::path(argv[1]) : fs::path(VELDRANE_BINARY).parent_path() / "end-to-end-data";
    if (argc > 2) executable = argv[2];
    std::printf("measuring %s\n", executable.c_str());
    for (const World& world : WORLDS) generate(world, data / world.name);
    Totals budget, many;
    fs::path sample;
    for (const World& world : WORLDS) {
        const fs::path directory = data / world.name;
        const fs::path package = directory / "package";
        fs::remove_all(package);
        long compile_kib = 0, validate_kib = 0;
        const Cost compile = run({"compile", "--layout", (directory / "layout.json").string(), "--output", package.string()},
                                 directory / "compile.log", compile_kib);
        const Cost validate = run({"validate", "--input", package.string()}, directory / "validate.log", validate_kib);
        const Floor floor = measure_floor(world, directory, package);
        const std::uint64_t samples = stored_samples(world);
        Totals& totals = world.budget ? budget : many;
        totals.compile += compile;
        totals.validate += validate;
        totals.samples += samples;
        if (world.budget && sample.empty()) sample = python_sample(package);

        const Cost compile_floor = floor.compile(), validate_floor = floor.validate();
        const double compile_ratio = compile.cpu / compile_floor.cpu, validate_ratio = validate.cpu / validate_floor.cpu;
        const double compile_bytes = static_cast<double>(compile_kib) * 1024.0 / static_cast<double>(samples);
        const double validate_bytes = static_cast<double>(validate_kib) * 1024.0 / static_cast<double>(samples);
        std::printf("\nworld %s: %llu stored samples, %llu numbers in %.1f MiB of heightfields\n", world.name,
                    static_cast<unsigned long long>(samples), static_cast<unsigned long long>(floor.numbers),
                    static_cast<double>(floor.bytes) / 1048576.0);
        std::printf("  floor parts, CPU s: libspng %.2f, float text %.2f (to_chars %.2f, {fmt} %.2f), fast_float %.2f, "
                    "SHA-256 once %.2f\n",
                    floor.png.cpu, floor.float_text().cpu, floor.to_chars.cpu, floor.format_to.cpu, floor.parse.cpu,
                    floor.sha256.cpu);
        std::printf("  compile : %6.2f s wall, %6.2f s CPU; floor %5.2f s CPU: %.2fx CPU, %.2fx wall",
                    compile.wall, compile.cpu, compile_floor.cpu, compile_ratio, compile.wall / compile_floor.wall);
        const double compile_goal = world.budget ? COMPILE_GOAL : MANY_SOURCES_FLOOR_GOAL;
        std::printf(" (goal <= %.3g, %s)", compile_goal, verdict(compile_ratio <= compile_goal));
        std::printf("\n  validate: %6.2f s wall, %6.2f s CPU; floor %5.2f s CPU: %.2fx CPU, %.2fx wall",
                    validate.wall, validate.cpu, validate_floor.cpu, validate_ratio, validate.wall / validate_floor.wall);
        const double validate_goal = world.budget ? VALIDATE_GOAL : MANY_SOURCES_FLOOR_GOAL;
        std::printf(" (goal <= %.3g, %s)", validate_goal, verdict(validate_ratio <= validate_goal));
        std::printf("\n  per stored sample: compile %.0f ns wall, %.0f ns CPU; validate %.0f ns wall, %.0f ns CPU\n",
                    compile.wall * 1e9 / static_cast<double>(samples), compile.cpu * 1e9 / static_cast<double>(samples),
                    validate.wall * 1e9 / static_cast<double>(samples), validate.cpu * 1e9 / static_cast<double>(samples));
        std::printf("  peak resident memory per stored sample: compile %.1f bytes, validate %.1f bytes", compile_bytes,
                    validate_bytes);
        if (world.budget)
            std::printf(" (goals <= %.3g, %s, and <= %.3g, %s)", COMPILE_BYTES_GOAL,
                        verdict(compile_bytes <= COMPILE_BYTES_GOAL), VALIDATE_BYTES_GOAL,
                        verdict(validate_bytes <= VALIDATE_BYTES_GOAL));
        std::printf("\n");
        if (world.budget) measure_exports(directory, package, samples, validate, validate_kib);
    }

    const double many_ratio = many.wall_ns() / budget.wall_ns();
    std::printf("\nmany small sources against the budget worlds, wall ns per stored sample: compile %.0f vs %.0f "
                "(%.2fx), validate %.0f vs %.0f (%.2fx), both %.0f vs %.0f: %.2fx (goal <= %.2g, %s)\n",
                many.compile_wall_ns(), budget.compile_wall_ns(), many.compile_wall_ns() / budget.compile_wall_ns(),
                many.validate_wall_ns(), budget.validate_wall_ns(), many.validate_wall_ns() / budget.validate_wall_ns(),
                many.wall_ns(), budget.wall_ns(), many_ratio, MANY_SOURCES_GOAL, verdict(many_ratio <= MANY_SOURCES_GOAL));

    const double python = sample.empty() ? -1 : python_seconds_per_number(sample);
    if (python > 0) {
        const double ratio = python * 1e9 / budget.cpu_ns();
        std::printf("the Python way (json, hashlib, jsonschema) on %s: %.2f us of CPU a number; compile + validate of the "
                    "budget worlds: %.0f ns of CPU per stored sample: %.0fx (goal >= %.0f, %s)\n",
                    sample.filename().c_str(), python * 1e6, budget.cpu_ns(), ratio, PYTHON_GOAL,
                    verdict(ratio >= PYTHON_GOAL));
    } else {
        std::printf("the Python way: not measured (python3 with jsonschema not found); compile + validate of the budget "
                    "worlds: %.0f ns of CPU per stored sample\n", budget.cpu_ns());
    }
    return 0;
}
