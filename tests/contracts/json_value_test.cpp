/*
 * Checks Json as a plain value: its size, equality, copying, moving and arithmetic, and the
 * exceptions for a wrong kind, a missing key or an overflow.
 */
#include "contracts/json.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace veldrane::contracts {
namespace {

TEST(JsonValue, StaysCompact) { static_assert(sizeof(Json) == 16); }

TEST(JsonValue, EqualityIsDeepAndNumeric) {
    Json a = JsonObject{{"b", 2}, {"a", JsonArray{1.0, 2, "e"}}};
    Json b = JsonObject{{"a", JsonArray{1, 2.0, "e"}}, {"b", 2.0}};
    // Member order does not count, and 1 equals 1.0 even deep inside.
    EXPECT_EQ(a, b);
    EXPECT_NE(Json(1), Json(true));
    EXPECT_NE(Json(JsonArray{1}), Json(JsonArray{1, 1}));
    // 2^53 + 1 has no exact double, so converting the integer before comparing would make these
    // two equal.
    EXPECT_NE(Json(9007199254740993LL), Json(9007199254740992.0));  // no rounding of the integer
    EXPECT_NE(Json(JsonObject{{"a", 1}}), Json(JsonObject{{"b", 1}}));
}

TEST(JsonValue, CopiesAreDeepAndMovesAreCheap) {
    Json original = JsonObject{{"list", JsonArray{1, 2}}};
    Json copy = original;
    copy.at("list").as_array().push_back(3);
    EXPECT_EQ(original.at("list").as_array().size(), 2u);
    Json moved = std::move(copy);
    // Moving leaves null behind, not an unspecified value.
    EXPECT_TRUE(copy.is_null());
    EXPECT_EQ(moved.at("list").as_array().size(), 3u);
}

TEST(JsonValue, ArithmeticKeepsNumberKinds) {
    EXPECT_TRUE(json_add(Json(2), Json(3)).is_integer());
    // One real operand makes the result real, even when it is whole.
    EXPECT_TRUE(json_subtract(Json(2), Json(3.0)).is_real());
    EXPECT_EQ(json_multiply(Json(4), Json(2.5)), Json(10.0));
    EXPECT_THROW(json_add(Json(9223372036854775807LL), Json(1)), std::overflow_error);
}

TEST(JsonValue, AccessorsCheckKinds) {
    Json number = 1.5;
    EXPECT_THROW(number.as_integer(), std::logic_error);
    EXPECT_THROW(Json(JsonObject{}).at("missing"), std::logic_error);
    EXPECT_DOUBLE_EQ(Json(3).as_number(), 3.0);
}

}  // namespace
}  // namespace veldrane::contracts
