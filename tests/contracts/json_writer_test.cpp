/*
 * Checks the bytes that json_bytes writes for whole documents and the number text that
 * write_float_text and float_text produce. Fixed tables pin the form of floats, escapes and key
 * order. Two larger tests then cover many doubles: one writes values and reads them back through
 * decode_json, the other compares the text with a reference writer. Random values come from
 * generators with fixed seeds, so a failure can be repeated.
 */
#include "contracts/json_writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <stdexcept>

#include "contracts/json_reader.hpp"
#include "support/reference_float_text.hpp"

namespace veldrane::contracts {
namespace {

using namespace std::string_literals;

TEST(JsonWriter, FloatsUseTheShortestRoundTripText) {
    struct Case {
        double value;
        const char* text;
    };
    // Plain notation runs from 0.0001 up to just below 1e16, and an exponent is used outside that
    // range: 9999999999999998.0 stays plain while the next double, 1e16, becomes 1e+16. Plain
    // whole numbers keep .0, without which they would read back as integers.
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {12.0, "12.0"},
        {100.0, "100.0"},
        {-2.5, "-2.5"},
        {123.45678901234567, "123.45678901234567"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {9.999999999999999e-05, "9.999999999999999e-05"},
        {1e-05, "1e-05"},
        {2.5e-07, "2.5e-07"},
        {1e15, "1000000000000000.0"},
        {123456789012345.6, "123456789012345.6"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {1.2345e22, "1.2345e+22"},
        {-1e100, "-1e+100"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(float_text(c.value), c.text);
        // A document ends with one newline, whatever its top-level value is.
        EXPECT_EQ(json_bytes(Json(c.value)), c.text + "\n"s);
    }
}

TEST(JsonWriter, RefusesNonFiniteFloats) {
    for (double value : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(float_text(value), std::logic_error);
        // The refusal must also come from inside a container, after earlier values have been
        // handled.
        EXPECT_THROW(json_bytes(Json(JsonArray{1, value})), std::logic_error);
    }
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"\"\\/", R"("\"\\/")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"\x01\x1f\x00"s, R"("\u0001\u001f\u0000")"},
        {"\x7f", "\"\x7f\""},                                  // DEL is written raw
        {"\xC3\xA9\xE2\x80\xA8", "\"\xC3\xA9\xE2\x80\xA8\""},  // e-acute, U+2028
        {"\xF0\x9D\x84\x9E", "\"\xF0\x9D\x84\x9E\""},          // astral
    };
    for (const Case& c : cases) EXPECT_EQ(json_bytes(Json(c.text)), c.written + "\n") << c.written;
}

TEST(JsonWriter, WritesCompactSortedDocuments) {
    Json example = JsonObject{{"b", 2}, {"a", JsonArray{1.0, 2, "\xC3\xA9"}}};
    EXPECT_EQ(json_bytes(example), "{\"a\":[1.0,2,\"\xC3\xA9\"],\"b\":2}\n");

    // Code point order: U+FF01 comes before an astral character (UTF-16 order would differ).
    Json keys = JsonObject{{"\xF0\x9D\x84\x9E", 1}, {"\xEF\xBC\x81", 2}, {"\xC3\xA9", 3}, {"a", 4}, {"B", 5}, {"", 6}, {"aa", 7}};
    // Comparing UTF-8 bytes gives code point order: EF sorts before F0. In UTF-16 the astral
    // character would begin with D834 and come before FF01. A key also sorts before longer keys
    // that start with it, so the empty key is first and a precedes aa.
    EXPECT_EQ(json_bytes(keys),
              "{\"\":6,\"B\":5,\"a\":4,\"aa\":7,\"\xC3\xA9\":3,\"\xEF\xBC\x81\":2,\"\xF0\x9D\x84\x9E\":1}\n");

    // Inner objects are sorted on their own and do not disturb their container's order.
    Json nested = JsonObject{{"z", JsonObject{{"d", 1}, {"c", JsonArray{JsonObject{{"f", nullptr}, {"e", false}}}}}},
                             {"y", true},
                             {"x", JsonObject{}},
                             {"w", JsonArray{}}};
    EXPECT_EQ(json_bytes(nested), "{\"w\":[],\"x\":{},\"y\":true,\"z\":{\"c\":[{\"e\":false,\"f\":null}],\"d\":1}}\n");

    Json integers = JsonArray{0, -1, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    EXPECT_EQ(json_bytes(integers), "[0,-1,-9223372036854775808,9223372036854775807]\n");
}

TEST(JsonWriter, FloatsReadBackBitForBit) {
    std::mt19937_64 random(20240611);
    JsonArray values;
    for (int i = 0; i < 200000; ++i) {
        // Random bits spread over all exponents, subnormals included, unlike a uniform range.
        // Infinities and NaNs turn up as well and are dropped, since the writer throws on them.
        double value = std::bit_cast<double>(random());
        if (std::isfinite(value)) values.emplace_back(value);
    }
    // Decimal-looking values as heightfields hold them, too.
    std::uniform_real_distribution<double> heights(-500.0, 3000.0);
    for (int i = 0; i < 50000; ++i) values.emplace_back(heights(random));
    const std::string text = json_bytes(Json(values));
    const Json read = decode_json(text, "doc");
    ASSERT_EQ(read.as_array().size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_TRUE(read[i].is_real()) << float_text(values[i].as_real());
        // Bits are compared because == would accept 0.0 for -0.0.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(read[i].as_real()), std::bit_cast<std::uint64_t>(values[i].as_real()))
            << float_text(values[i].as_real());
    }
    EXPECT_EQ(json_bytes(read), text);
}

// The digits come from Dragonbox; the text must stay byte for byte what std::to_chars gave,
// so no written package changes. bench/float_text_bench runs the same comparison on 10^8.
TEST(JsonWriter, FloatTextMatchesTheToCharsFormOnMillionsOfDoubles) {
#if defined(__SANITIZE_ADDRESS__)
    // Address sanitizer slows the loop, so fewer values are tried under it.
    constexpr int RANDOM_DOUBLES = 200000;
#else
    constexpr int RANDOM_DOUBLES = 1500000;
#endif
    char text[MAX_FLOAT_TEXT];
    char expected[MAX_FLOAT_TEXT];
    std::uint64_t compared = 0;
    // A failed ASSERT inside the lambda leaves only the lambda, so the calls are wrapped in
    // ASSERT_NO_FATAL_FAILURE to end the whole test at the first mismatch.
    auto check = [&](double value) {
        if (!std::isfinite(value)) return;
        // write_float_text returns the end of what it wrote, so the length is that pointer less
        // the start.
        const std::string_view got(text, static_cast<std::size_t>(write_float_text(text, value) - text));
        const std::string_view want(expected, static_cast<std::size_t>(test_support::write_reference_float_text(expected, value) - expected));
        ++compared;
        ASSERT_EQ(got, want) << std::bit_cast<std::uint64_t>(value);
    };
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> heights(-500.0, 3000.0);
    for (int i = 0; i < RANDOM_DOUBLES; ++i) {
        ASSERT_NO_FATAL_FAILURE(check(std::bit_cast<double>(random())));
        ASSERT_NO_FATAL_FAILURE(check(heights(random)));
    }
    // Every power of ten and its neighbours, where digit counts and the plain/exponent switch change.
    for (int e = -325; e <= 308; ++e) {
        // The lowest exponents give 0.0, because 1e-325 is below half the smallest subnormal; its
        // upper neighbour is then that subnormal. At the top, 5 * p overflows to infinity and
        // check skips it.
        const double p = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
        for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, std::numeric_limits<double>::infinity()), 5 * p, 9.999999999999999 * p}) {
            ASSERT_NO_FATAL_FAILURE(check(v));
            ASSERT_NO_FATAL_FAILURE(check(-v));
        }
    }
    // Whole numbers and short decimals, as spacings, origins and sums of them are.
    for (int i = -100000; i <= 100000; ++i) {
        ASSERT_NO_FATAL_FAILURE(check(i));
        ASSERT_NO_FATAL_FAILURE(check(i / 8.0));
        ASSERT_NO_FATAL_FAILURE(check(i * 0.01));
    }
    // Subnormals and the ends of the range.
    for (std::uint64_t bits = 1; bits < 100000; bits += 7) ASSERT_NO_FATAL_FAILURE(check(std::bit_cast<double>(bits)));
    ASSERT_NO_FATAL_FAILURE(check(std::numeric_limits<double>::max()));
    ASSERT_NO_FATAL_FAILURE(check(std::numeric_limits<double>::denorm_min()));
    // A few random bit patterns are not finite and go uncounted; the fixed sweeps add over 600000
    // values, which more than makes up for them. A check that skipped too much would fail here.
    EXPECT_GT(compared, std::uint64_t{2} * RANDOM_DOUBLES);
}

TEST(JsonWriter, FloatTextAppendsToACallersBuffer) {
    // There is room for three texts of the greatest length. The # filler would show in the result
    // if a returned pointer went past the text written.
    std::string buffer(3 * MAX_FLOAT_TEXT, '#');
    char* out = buffer.data();
    for (double value : {2.5, -0.0, 1e-07}) {
        // The returned end is where the next character goes, so texts and commas follow one
        // another without a gap or terminator.
        out = write_float_text(out, value);
        *out++ = ',';
    }
    buffer.resize(static_cast<std::size_t>(out - buffer.data()));
    EXPECT_EQ(buffer, "2.5,-0.0,1e-07,");
    EXPECT_THROW(write_float_text(buffer.data(), std::nan("")), std::logic_error);
}

}  // namespace
}  // namespace veldrane::contracts
