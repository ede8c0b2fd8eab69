#include "contracts/float_text_cache.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "contracts/json_writer.hpp"

namespace veldrane::contracts {
namespace {

std::string cached_text(FloatTextCache& cache, double value) {
    char text[MAX_FLOAT_TEXT];
    return std::string(text, cache.write(text, value));
}

// Heights of a 16-bit source come back again and again; other values pass through the
// same slots and push them out. Whatever the cache holds, it writes what the writer writes.
TEST(FloatTextCache, WritesWhatTheWriterWritesWhateverItHolds) {
    std::mt19937_64 random(11);
    std::vector<double> values;
    for (int s = 0; s < 65536; s += 3) values.push_back(-12.5 + (s / 65535.0) * 812.25);
    std::uniform_int_distribution<std::uint64_t> bits;
    for (int i = 0; i < 200000; ++i) {
        const double value = std::bit_cast<double>(bits(random));
        if (std::isfinite(value)) values.push_back(value);
    }
    // The longest texts, never kept, and the two zeros, kept apart.
    for (double value : {-1.7976931348623157e+308, -2.2250738585072014e-308, 0.0, -0.0, 1e+16, 1e-05})
        values.push_back(value);

    FloatTextCache cache;
    std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
    for (int round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double value = round == 0 ? values[i] : values[pick(random)];
            ASSERT_EQ(cached_text(cache, value), float_text(value)) << std::bit_cast<std::uint64_t>(value);
        }
    EXPECT_EQ(cached_text(cache, -0.0), "-0.0");
    EXPECT_EQ(cached_text(cache, 0.0), "0.0");
}

TEST(FloatTextCache, RefusesNonFiniteFloats) {
    FloatTextCache cache;
    char text[MAX_FLOAT_TEXT];
    for (double value : {INFINITY, -INFINITY, NAN}) EXPECT_THROW(cache.write(text, value), std::logic_error);
}

}  // namespace
}  // namespace veldrane::contracts
