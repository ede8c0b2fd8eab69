// The canonical float text by Dragonbox against the std::to_chars form it replaced: compares
// the bytes of both on a large number of doubles (random bit patterns, heights, values next to
// powers of ten) and times each. Run: build/bench/float_text_bench [count, default 120000000]
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "contracts/json_writer.hpp"
#include "support/reference_float_text.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using veldrane::contracts::MAX_FLOAT_TEXT;

// The k-th double of the run: a random finite bit pattern, a height, or a neighbour of a
// power of ten, in turn.
struct Doubles {
    // The seed is fixed, so a rerun of the same build draws the same doubles and a reported
    // mismatch can be reproduced.
    std::mt19937_64 random{2026};
    std::uniform_real_distribution<double> heights{-500.0, 3000.0};
    // Both ends are reachable: pow(10, -324) underflows to 0, whose upper neighbour is the
    // smallest subnormal, while 1e308 still has finite neighbours on both sides.
    std::uniform_int_distribution<int> exponents{-324, 308};

    // k selects only the kind of value; the value itself comes from the generator's state, so the
    // sequence depends on calling this in order.
    double next(std::uint64_t k) {
        switch (k % 3) {
            case 0:
                for (;;) {
                    // Patterns with all exponent bits set are infinities or NaNs, about 1 in 2048,
                    // and are drawn again.
                    const double value = std::bit_cast<double>(random());
                    if (std::isfinite(value)) return value;
                }
            case 1: return heights(random);
            default: {
                const double p = std::pow(10.0, exponents(random));
                const double v = random() & 1 ? std::nextafter(p, 0.0) : std::nextafter(p, std::numeric_limits<double>::infinity());
                return std::isfinite(v) ? v : p;
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 120000000;
    // Values are drawn and compared a batch at a time, outside both timed loops, which keeps
    // memory bounded and the clocks on the writers alone.
    constexpr std::size_t BATCH = 1 << 20;
    Doubles doubles;
    std::vector<double> batch(BATCH);
    // Text i has its own slot starting at i * MAX_FLOAT_TEXT in each buffer, and the matching end
    // array holds its length, not an absolute offset.
    std::vector<char> ours(BATCH * MAX_FLOAT_TEXT), reference(BATCH * MAX_FLOAT_TEXT);
    std::vector<std::uint32_t> ours_end(BATCH), reference_end(BATCH);
    double ours_s = 0, reference_s = 0;
    std::uint64_t done = 0, mismatches = 0;
    while (done < count) {
        // The last batch is usually short: the default count gives 114 full batches and then one
        // of 462336.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(BATCH, count - done));
        for (std::size_t i = 0; i < n; ++i) batch[i] = doubles.next(done + i);
        auto start = Clock::now();
        for (std::size_t i = 0; i < n; ++i) {
            char* out = ours.data() + i * MAX_FLOAT_TEXT;
            ours_end[i] = static_cast<std::uint32_t>(veldrane::contracts::write_float_text(out, batch[i]) - out);
        }
        ours_s += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        for (std::size_t i = 0; i < n; ++i) {
            char* out = reference.data() + i * MAX_FLOAT_TEXT;
            reference_end[i] = static_cast<std::uint32_t>(veldrane::test_support::write_reference_float_text(out, batch[i]) - out);
        }
        reference_s += std::chrono::duration<double>(Clock::now() - start).count();
        for (std::size_t i = 0; i < n; ++i) {
            // Lengths are compared first, so memcmp reads only bytes both writers produced in this
            // batch, not leftovers from an earlier one.
            if (ours_end[i] == reference_end[i] &&
                std::memcmp(ours.data() + i * MAX_FLOAT_TEXT, reference.data() + i * MAX_FLOAT_TEXT, ours_end[i]) == 0)
                continue;
            // Every mismatch is counted, but only the first ten are printed.
            if (++mismatches <= 10)
                std::printf("mismatch: bits %016llx: %.*s vs %.*s\n", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(batch[i])),
                            static_cast<int>(ours_end[i]), ours.data() + i * MAX_FLOAT_TEXT, static_cast<int>(reference_end[i]),
                            reference.data() + i * MAX_FLOAT_TEXT);
        }
        done += n;
    }
    std::printf("doubles compared: %llu, texts that differ: %llu\n", static_cast<unsigned long long>(done),
                static_cast<unsigned long long>(mismatches));
    std::printf("ns per double: Dragonbox writer %.1f, std::to_chars writer %.1f\n", ours_s * 1e9 / double(done),
                reference_s * 1e9 / double(done));
    // A differing text makes the exit status 1, so a script can use the run as a check.
    return mismatches == 0 ? 0 : 1;
}
