// SHA-256 of a 256 MiB file streamed in 1 MiB blocks, beside the digest of the same bytes
// already in memory: the difference is the cost of reading.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "contracts/digest.hpp"
#include "contracts/files.hpp"

namespace {

// Both benchmarks hash the same generated bytes: content() builds them once, TemporaryFile writes
// them out for BM_FileSha256, and BM_MemorySha256 hashes them in place. This setup finishes before
// either timing loop starts. Both report bytes processed, so their throughputs compare directly.
constexpr std::size_t FILE_BYTES = std::size_t{256} << 20;

const std::string& content() {
    static const std::string bytes = [] {
        std::string b(FILE_BYTES, '\0');
        std::uint32_t state = 12345;
        // A linear congruential generator that wraps modulo 2^32, so every run hashes the same
        // bytes. It keeps the top eight bits, since the low ones repeat with short periods; the
        // first state is 87,628,868, giving byte 5.
        for (char& c : b) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
        return b;
    }();
    return bytes;
}

// A temporary file holding `content()`, removed at exit.
class TemporaryFile {
public:
    TemporaryFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "veldrane-digest-XXXXXX").string();
        int fd = ::mkstemp(pattern.data());
        if (fd < 0) throw std::runtime_error("cannot create a temporary file");
        ::close(fd);
        // mkstemp has replaced the X's in pattern with the real name by now.
        path_ = pattern;
        veldrane::contracts::write_file(path_, content());
    }
    ~TemporaryFile() { std::filesystem::remove(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void BM_FileSha256(benchmark::State& state) {
    // Static, so the file is written once, however often the function is called.
    static const TemporaryFile file;
    for (auto _ : state) benchmark::DoNotOptimize(veldrane::contracts::file_sha256(file.path()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FILE_BYTES));
}

void BM_MemorySha256(benchmark::State& state) {
    const std::string& bytes = content();
    for (auto _ : state) benchmark::DoNotOptimize(veldrane::contracts::sha256(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FILE_BYTES));
}

BENCHMARK(BM_FileSha256)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MemorySha256)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
