// validate_world of a package near the 32-million-sample budget (two sources of 3980 x 3980
// samples, spacing 2, a 100 m transition), beside its floor measured in the same run: the
// SHA-256 of every package byte plus a bare fast_float pass over every number. Prints the
// ratio of processor times (goal <= 1.5) and the peak resident memory of one validation per
// stored sample (goal <= 48 bytes). Bundles and package are generated once, under the
// current directory unless another is given; never check them in.
// Usage: validate_bench [work directory]   (default: ./validate-bench-data)
#include <fast_float/fast_float.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "contracts/digest.hpp"
#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/schema_catalog.hpp"
#include "two_source_world.hpp"
#include "validation/validate_world.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veldrane;

constexpr std::int64_t POINTS = 3980;
constexpr std::uint64_t STORED_SAMPLES = 2 * POINTS * POINTS + 51 * POINTS;  // two sources and one strip

// User and system time: on a machine shared with other work, wall time says more about the
// neighbours than about the program.
double cpu_seconds(const rusage& usage) {
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double own_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpu_seconds(usage);
}

// What no validator can avoid: every byte read and hashed, every number converted once. The
// files are streamed through one buffer of a megabyte, as the fastest reading would.
double floor_seconds(const fs::path& package, std::uint64_t& bytes_total, std::uint64_t& numbers) {
    constexpr std::size_t PIECE = 1 << 20;
    std::vector<char> buffer(PIECE + 64);
    double sink = 0.0;
    const double start = own_cpu_seconds();
    for (const auto& entry : fs::recursive_directory_iterator(package)) {
        if (!entry.is_regular_file()) continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY);
        contracts::Sha256 digest;
        std::size_t kept = 0;
        bool in_string = false;
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data() + kept, PIECE);
            if (got <= 0) break;
            digest.update(std::string_view(buffer.data() + kept, static_cast<std::size_t>(got)));
            bytes_total += static_cast<std::uint64_t>(got);
            const char* p = buffer.data();
            const char* end = p + kept + static_cast<std::size_t>(got);
            // Up to the last separator; a number cut by the piece's end waits for the next piece.
            const char* stop = end;
            while (stop > p && stop[-1] != ',' && stop[-1] != ']' && stop[-1] != '}') --stop;
            while (p < stop) {
                if (in_string) {
                    if (*p == '\\') ++p;
                    else if (*p == '"') in_string = false;
                    ++p;
                } else if (*p == '"') {
                    in_string = true;
                    ++p;
                } else if ((*p >= '0' && *p <= '9') || *p == '-') {
                    double value;
                    const auto result = fast_float::from_chars(p, stop, value);
                    sink += value;
                    ++numbers;
                    p = result.ptr == p ? p + 1 : result.ptr;
                } else {
                    ++p;
                }
            }
            kept = static_cast<std::size_t>(end - stop);
            std::memmove(buffer.data(), stop, kept);
        }
        ::close(fd);
        if (digest.finish().empty()) std::abort();
    }
    if (sink == 1.2345) std::puts("");
    return own_cpu_seconds() - start;
}

// Runs validate_world in a child process; returns its processor time and peak resident KiB.
double validate_in_child(const fs::path& package, long& peak_kib) {
    const pid_t child = fork();
    if (child == 0) {
        validation::validate_world(package);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "validation failed\n");
    peak_kib = usage.ru_maxrss;
    return cpu_seconds(usage);
}

}  // namespace

int main(int argc, char** argv) {
    contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
    const fs::path directory = argc > 1 ? fs::path(argv[1]) : fs::path("validate-bench-data");
    const fs::path package = bench::two_source_package(directory, POINTS);

    // The schemas are prepared in the parent, so that neither side pays for them.
    validation::validate_world(package);
    for (int round = 0; round < 2; ++round) {
        std::uint64_t bytes = 0, numbers = 0;
        const double floor = floor_seconds(package, bytes, numbers);
        long peak_kib = 0;
        const double validate = validate_in_child(package, peak_kib);
        std::printf("package %.1f MiB, %llu numbers, %llu stored samples\n", static_cast<double>(bytes) / 1048576.0,
                    static_cast<unsigned long long>(numbers), static_cast<unsigned long long>(STORED_SAMPLES));
        std::printf("processor time: validate_world %.2f s, floor (SHA-256 + fast_float) %.2f s: ratio %.2f (goal <= 1.5)\n", validate,
                    floor, validate / floor);
        std::printf("peak resident memory %.1f MiB: %.1f bytes per stored sample (goal <= 48)\n", peak_kib / 1024.0,
                    static_cast<double>(peak_kib) * 1024.0 / static_cast<double>(STORED_SAMPLES));
    }
    return 0;
}
