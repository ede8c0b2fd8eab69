// Peak memory of the strict reader on two large documents, each parsed in a fresh process:
// a flat array of 64 MiB of zeros (the shape of a bundle member that inflates to hundreds
// of megabytes of "0,0,0") and a 4000 x 4000 heightfield. Prints the growth of the peak
// resident memory during the parse against the size of the parsed value (16 bytes a value),
// and the parse's CPU time, first touch of fresh memory included.
// Run: build/bench/json_memory_bench
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "contracts/json_reader.hpp"
#include "contracts/json_writer.hpp"

namespace {

using veldrane::contracts::Json;

long status_kib(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    const std::size_t length = std::strlen(field);
    while (status && std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, length) == 0 && std::sscanf(line + length, ": %ld kB", &kib) == 1) break;
    if (status) std::fclose(status);
    return kib;
}

// The text of the case and the number of values its parse holds.
std::string document(const std::string& name, double& values) {
    std::string text;
    if (name == "zeros") {
        const std::size_t zeros = std::size_t{32} << 20;  // 64 MiB of "0,"
        text.reserve(2 * zeros + 2);
        text += '[';
        for (std::size_t i = 0; i < zeros; ++i) text += i == 0 ? "0" : ",0";
        text += ']';
        values = static_cast<double>(zeros);
        return text;
    }
    constexpr int SIDE = 4000;
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> height_m(-120.0, 2400.0);
    text += "{\"heights_m\":[";
    for (int z = 0; z < SIDE; ++z) {
        text += z == 0 ? "[" : ",[";
        for (int x = 0; x < SIDE; ++x) {
            if (x != 0) text += ',';
            text += veldrane::contracts::float_text(height_m(random));
        }
        text += ']';
    }
    text += "]}";
    values = double(SIDE) * SIDE + SIDE + 1;
    return text;
}

void measure(const std::string& name) {
    double values = 0;
    const std::string text = document(name, values);
    // Start the high-water mark afresh, so it covers the parse alone.
    if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
    const long before = status_kib("VmRSS");
    const std::clock_t start = std::clock();
    const Json value = veldrane::contracts::decode_json(text, name);
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    const long peak = status_kib("VmHWM");
    const double result_mib = values * sizeof(Json) / 1048576.0;
    std::printf("%-12s text %7.1f MiB, parsed value %7.1f MiB, peak growth during the parse %7.1f MiB: %.2fx the value; "
                "parse %.0f ms of CPU in a fresh process\n",
                name.c_str(), text.size() / 1048576.0, result_mib, (peak - before) / 1024.0,
                (peak - before) / 1024.0 / result_mib, seconds * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--case") == 0) {
        measure(argv[2]);
        return 0;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const char* name : {"zeros", "heightfield"}) {
        std::fflush(stdout);
        if (std::system((self + " --case " + name).c_str()) != 0) return 1;
    }
    return 0;
}
