/*
 * Pins down the rules that Json values follow: comparison by numeric value at any depth, deep
 * copies, moves that leave null behind, arithmetic that keeps integers and reals apart, and
 * accessors that throw on the wrong kind. The tests build their own values from literals and share
 * no state. The last one runs a table through whole_integer, which yields an integer or nothing.
 */
#include "contracts/json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace veldrane::contracts {
namespace {

// Checked at compile time, so a larger Json breaks the build rather than the run.
TEST(JsonValue, StaysCompact) { static_assert(sizeof(Json) == 16); }

TEST(JsonValue, EqualityIsDeepAndNumeric) {
    Json a = JsonObject{{"b", 2}, {"a", JsonArray{1.0, 2, "e"}}};
    Json b = JsonObject{{"a", JsonArray{1, 2.0, "e"}}, {"b", 2.0}};
    EXPECT_EQ(a, b);
    EXPECT_NE(Json(1), Json(true));
    EXPECT_NE(Json(JsonArray{1}), Json(JsonArray{1, 1}));
    // The integer is 2^53 + 1, which no double holds; converted, it would round to 2^53 and
    // compare equal.
    EXPECT_NE(Json(9007199254740993LL), Json(9007199254740992.0));  // no rounding of the integer
    EXPECT_NE(Json(JsonObject{{"a", 1}}), Json(JsonObject{{"b", 1}}));
}

TEST(JsonValue, CopiesAreDeepAndMovesAreCheap) {
    Json original = JsonObject{{"list", JsonArray{1, 2}}};
    Json copy = original;
    copy.at("list").as_array().push_back(3);
    EXPECT_EQ(original.at("list").as_array().size(), 2u);
    Json moved = std::move(copy);
    EXPECT_TRUE(copy.is_null());
    EXPECT_EQ(moved.at("list").as_array().size(), 3u);
}

TEST(JsonValue, ArithmeticKeepsNumberKinds) {
    EXPECT_TRUE(json_add(Json(2), Json(3)).is_integer());
    EXPECT_TRUE(json_subtract(Json(2), Json(3.0)).is_real());
    EXPECT_EQ(json_multiply(Json(4), Json(2.5)), Json(10.0));
    // The first operand is 2^63 - 1, so the sum leaves the 64-bit range; it throws instead of
    // wrapping or turning real.
    EXPECT_THROW(json_add(Json(9223372036854775807LL), Json(1)), std::overflow_error);
}

TEST(JsonValue, AccessorsCheckKinds) {
    Json number = 1.5;
    EXPECT_THROW(number.as_integer(), std::logic_error);
    EXPECT_THROW(Json(JsonObject{}).at("missing"), std::logic_error);
    EXPECT_DOUBLE_EQ(Json(3).as_number(), 3.0);
}

// Whole floats stand for their integers up to the edges of the 64-bit range, and nothing else does.
TEST(JsonValue, WholeIntegers) {
    struct Case {
        const char* label;
        Json value;
        std::optional<std::int64_t> integer;
    };
    // Around 2^63 in magnitude, doubles lie 1024 apart below and 2048 above, so the neighbours
    // tried end in 4784 and 7856.
    const std::vector<Case> cases = {
        {"integer", Json(7), 7},
        {"whole float", Json(2.0), 2},
        {"negative zero", Json(-0.0), 0},
        {"-2^63", Json(-9223372036854775808.0), INT64_MIN},
        {"largest double below 2^63", Json(9223372036854774784.0), 9223372036854774784},
        {"2^63", Json(9223372036854775808.0), std::nullopt},
        {"next double below -2^63", Json(-9223372036854777856.0), std::nullopt},
        {"1e300", Json(1e300), std::nullopt},
        {"fraction", Json(2.5), std::nullopt},
        {"smallest subnormal", Json(5e-324), std::nullopt},
        {"string", Json("2"), std::nullopt},
        {"boolean", Json(true), std::nullopt},
        {"null", Json(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(whole_integer(c.value), c.integer) << c.label;
}

}  // namespace
}  // namespace veldrane::contracts
