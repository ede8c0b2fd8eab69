// compile and validate as a user runs them, on two worlds at the stored-point budget (1 x 2
// sources of 3980 x 3980 samples and 2 x 2 of 2730 x 2730, spacing 2 m, a 100 m transition),
// each command a fresh process of the real executable. Beside them, in the same run, their
// floor: for compile, bare libspng decoding every heightmap, bare std::to_chars writing the
// shortest text of every stored height, bare fast_float parsing every height and SHA-256 of
// the heightfield bytes twice; for validate, the parsing and one SHA-256. Prints the ratios
// (goals: compile <= 2.0, validate <= 1.5) and each command's peak resident memory per stored
// sample (goal <= 48 bytes). The worlds are generated once and cached beside the executable.
// Usage: end_to_end_bench [data directory [executable]]
//        (defaults: <build>/end-to-end-data and this build's veldrane; another executable, such
//        as an earlier build, is measured on the same worlds for a before-and-after comparison)
#include <fast_float/fast_float.h>
#include <fcntl.h>
#include <spng.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "contracts/digest.hpp"
#include "contracts/files.hpp"
#include "support/bundle_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veldrane;

struct World {
    const char* name;
    int rows;
    int columns;
    std::int64_t points;
};
constexpr World WORLDS[] = {{"1x2", 1, 2, 3980}, {"2x2", 2, 2, 2730}};
constexpr std::int64_t GAP_SAMPLES = 51;  // 100 m at 2 m: 50 cells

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

double process_cpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class Work>
Cost measure(Work&& work) {
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = process_cpu();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(), process_cpu() - cpu};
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
            const std::string id = "s" + std::to_string(r) + std::to_string(c);
            bundle.write(directory / (id + ".zip"));
            entries += std::string(entries.empty() ? "" : ",") + R"({"id": ")" + id + R"(", "path": ")" + id +
                       R"(.zip", "row": )" + std::to_string(r) + R"(, "column": )" + std::to_string(c) + "}";
        }
    contracts::write_file(directory / "layout.json", R"({"schema_version": 1, "name": "Budget", )"
                                                     R"("transition_width_m": 100, "bundles": [)" + entries + "]}");
}

// Runs the executable with `arguments` in a fresh process; its output goes to `log`.
std::string executable = VELDRANE_BINARY;

Cost run(const std::vector<std::string>& arguments, const fs::path& log, long& peak_kib) {
    const auto wall = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> argv{executable.data()};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(executable.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s %s failed, see %s\n", executable.c_str(), arguments[0].c_str(), log.c_str());
        std::exit(1);
    }
    peak_kib = usage.ru_maxrss;
    const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return {elapsed, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

struct Floor {
    Cost png, to_chars, parse, sha256;
    std::uint64_t numbers = 0;
    std::uint64_t bytes = 0;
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
        floor.sha256 += measure([&] {
            if (contracts::sha256(bytes).empty()) std::abort();
        });
    }
    return floor;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path data = argc > 1 ? fs::path(argv[1]) : fs::path(VELDRANE_BINARY).parent_path() / "end-to-end-data";
    if (argc > 2) executable = argv[2];
    std::printf("measuring %s\n", executable.c_str());
    for (const World& world : WORLDS) generate(world, data / world.name);
    Cost total_commands;
    std::uint64_t total_samples = 0;
    for (const World& world : WORLDS) {
        const fs::path directory = data / world.name;
        const fs::path package = directory / "package";
        fs::remove_all(package);
        long compile_kib = 0, validate_kib = 0;
        const Cost compile = run({"compile", "--layout", (directory / "layout.json").string(), "--output", package.string()},
                                 directory / "compile.log", compile_kib);
        const Cost validate = run({"validate", "--input", package.string()}, directory / "validate.log", validate_kib);
        const Floor floor = measure_floor(world, directory, package);
        Cost compile_floor = floor.png;
        compile_floor += floor.to_chars;
        compile_floor += floor.parse;
        compile_floor += floor.sha256;
        compile_floor += floor.sha256;
        Cost validate_floor = floor.parse;
        validate_floor += floor.sha256;
        const std::uint64_t samples = stored_samples(world);
        total_commands += compile;
        total_commands += validate;
        total_samples += samples;

        std::printf("\nworld %s: %llu stored samples, %llu numbers in %.1f MiB of heightfields\n", world.name,
                    static_cast<unsigned long long>(samples), static_cast<unsigned long long>(floor.numbers),
                    static_cast<double>(floor.bytes) / 1048576.0);
        std::printf("  floor parts, CPU s: libspng %.2f, to_chars %.2f, fast_float %.2f, SHA-256 once %.2f\n", floor.png.cpu,
                    floor.to_chars.cpu, floor.parse.cpu, floor.sha256.cpu);
        std::printf("  compile : %6.2f s wall, %6.2f s CPU; floor %5.2f s CPU: %.2fx CPU, %.2fx wall (goal <= 2.0)\n",
                    compile.wall, compile.cpu, compile_floor.cpu, compile.cpu / compile_floor.cpu, compile.wall / compile_floor.wall);
        std::printf("  validate: %6.2f s wall, %6.2f s CPU; floor %5.2f s CPU: %.2fx CPU, %.2fx wall (goal <= 1.5)\n",
                    validate.wall, validate.cpu, validate_floor.cpu, validate.cpu / validate_floor.cpu,
                    validate.wall / validate_floor.wall);
        std::printf("  peak resident memory per stored sample: compile %.1f bytes, validate %.1f bytes (goal <= 48)\n",
                    static_cast<double>(compile_kib) * 1024.0 / static_cast<double>(samples),
                    static_cast<double>(validate_kib) * 1024.0 / static_cast<double>(samples));
    }
    const double ns = total_commands.cpu * 1e9 / static_cast<double>(total_samples);
    std::printf("\ncompile + validate: %.0f ns of CPU per stored sample; Python's heightfield I/O alone at 4.7 us a "
                "number is %.0fx that (goal >= 30x)\n", ns, 4700.0 / ns);
    return 0;
}
