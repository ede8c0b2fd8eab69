// validate_world of a package near the 32-million-sample budget (two sources of 3980 x 3980
// samples, spacing 2, a 100 m transition), beside its floor measured in the same run: the
// SHA-256 of every package byte plus a bare fast_float pass over every number. Prints the
// ratio (goal <= 1.5) and the peak resident memory of a validation per stored sample (goal
// <= 48 bytes). The bundles and the package are generated once under the build directory.
// Usage: validate_bench [work directory]   (default: ./validate-bench-data)
#include <fast_float/fast_float.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "compiler/compile_world.hpp"
#include "contracts/digest.hpp"
#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/schema_catalog.hpp"
#include "support/bundle_fixture.hpp"
#include "validation/validate_world.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veldrane;

constexpr std::int64_t POINTS = 3980;
constexpr std::uint64_t STORED_SAMPLES = 2 * POINTS * POINTS + 51 * POINTS;  // two sources and one strip

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

fs::path prepare(const fs::path& directory) {
    const fs::path package = directory / "package";
    if (fs::exists(package / "world.json")) return package;
    fs::remove_all(package);
    fs::create_directories(directory);
    test_support::BundleOptions options;
    options.shape.points_x = options.shape.points_z = POINTS;
    const test_support::BundleFixture bundle = test_support::valid_bundle(options);
    bundle.write(directory / "west.zip");
    bundle.write(directory / "east.zip");
    contracts::write_file(directory / "layout.json",
                          R"({"schema_version": 1, "name": "Budget", "transition_width_m": 100, "bundles": [)"
                          R"({"id": "west", "path": "west.zip", "row": 0, "column": 0},)"
                          R"({"id": "east", "path": "east.zip", "row": 0, "column": 1}]})");
    const auto start = std::chrono::steady_clock::now();
    compiler::compile_world(directory / "layout.json", package);
    std::printf("compiled the package in %.2f s\n", seconds_since(start));
    return package;
}

// What no validator can avoid: every byte hashed, every number converted once.
double floor_seconds(const fs::path& package, std::uint64_t& bytes_total, std::uint64_t& numbers) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& entry : fs::recursive_directory_iterator(package)) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = contracts::read_file(entry.path());
        if (contracts::sha256(bytes).empty()) std::abort();
        bytes_total += bytes.size();
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        double sink = 0.0;
        while (p < end) {
            if ((*p >= '0' && *p <= '9') || *p == '-') {
                double value;
                const auto result = fast_float::from_chars(p, end, value);
                sink += value;
                ++numbers;
                p = result.ptr == p ? p + 1 : result.ptr;
            } else if (*p == '"') {  // strings hold no numbers to convert
                for (++p; p < end && *p != '"'; ++p)
                    if (*p == '\\') ++p;
                ++p;
            } else {
                ++p;
            }
        }
        if (sink == 1.2345) std::puts("");
    }
    return seconds_since(start);
}

// Runs validate_world in a fresh process; returns its wall time and peak resident KiB.
double validate_in_child(const fs::path& package, long& peak_kib) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        validation::validate_world(package);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double elapsed = seconds_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "validation failed\n");
    peak_kib = usage.ru_maxrss;
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
    const fs::path directory = argc > 1 ? fs::path(argv[1]) : fs::path("validate-bench-data");
    const fs::path package = prepare(directory);

    // The schemas are prepared in the parent, so that neither side pays for them.
    validation::validate_world(package);
    for (int round = 0; round < 2; ++round) {
        std::uint64_t bytes = 0, numbers = 0;
        const double floor = floor_seconds(package, bytes, numbers);
        long peak_kib = 0;
        const double validate = validate_in_child(package, peak_kib);
        std::printf("package %.1f MiB, %llu numbers, %llu stored samples\n", static_cast<double>(bytes) / 1048576.0,
                    static_cast<unsigned long long>(numbers), static_cast<unsigned long long>(STORED_SAMPLES));
        std::printf("validate_world %.2f s, floor (SHA-256 + fast_float) %.2f s: ratio %.2f (goal <= 1.5)\n", validate,
                    floor, validate / floor);
        std::printf("peak resident memory %.1f MiB: %.1f bytes per stored sample (goal <= 48)\n", peak_kib / 1024.0,
                    static_cast<double>(peak_kib) * 1024.0 / static_cast<double>(STORED_SAMPLES));
    }
    return 0;
}
