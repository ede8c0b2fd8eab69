/*
 * Checks the exact text of formatted numbers, first for JSON values and an integer pair, then for
 * a table of doubles that general_format renders both with and without its sign argument.
 */
#include "contracts/number_text.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace veldrane::contracts {
namespace {

TEST(NumberText, DocumentNumbersKeepTheirKind) {
    EXPECT_EQ(number_text(Json(3)), "3");
    // Written as a subtraction because 9223372036854775808 does not fit a long long, so the
    // minimum cannot be spelled as one negated literal.
    EXPECT_EQ(number_text(Json(-9223372036854775807LL - 1)), "-9223372036854775808");
    EXPECT_EQ(number_text(Json(3.0)), "3.0");
    EXPECT_EQ(number_text(Json(1e-05)), "1e-05");
    EXPECT_THROW(number_text(Json("3")), std::logic_error);
    EXPECT_EQ(pair_text(3, -4), "(3, -4)");
}

TEST(NumberText, GeneralFormatHasSixSignificantDigits) {
    struct Case {
        double value;
        const char* plain;
        const char* signed_text;
    };
    const Case cases[] = {
        {45, "45", "+45"},
        {30.5, "30.5", "+30.5"},
        {12.345678, "12.3457", "+12.3457"},
        {1.25e-05, "1.25e-05", "+1.25e-05"},
        {0.0001, "0.0001", "+0.0001"},
        {1.25e6, "1.25e+06", "+1.25e+06"},
        {123456, "123456", "+123456"},
        {999999.5, "1e+06", "+1e+06"},  // the exponent after rounding decides
        {0.0, "0", "+0"},
        {-2.75, "-2.75", "-2.75"},
        {1e100, "1e+100", "+1e+100"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(general_format(c.value), c.plain);
        // The flag adds a plus to zero and positive values; -2.75 keeps the same text in both
        // columns.
        EXPECT_EQ(general_format(c.value, true), c.signed_text);
    }
}

}  // namespace
}  // namespace veldrane::contracts
