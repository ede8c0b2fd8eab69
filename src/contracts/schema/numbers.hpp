// Number rules of validation: integers and floats compare by value, a float with an
// integral value is an integer, and "multiple of" is decided on the decimal values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contracts/json.hpp"

namespace veldrane::contracts::schema {

// -1, 0 or 1 as a is below, equal to or above b; both must be numbers. Exact: an integer
// is never rounded to a double before the comparison.
int compare_numbers(const Json& a, const Json& b);
// An integer, or a float without a fractional part (1.0, 1e300).
bool is_integral(const Json& number);
// Whether a is a whole multiple of b (b > 0), on the shortest decimal texts of both, so
// 0.0075 is a multiple of 0.0001 and 1e308 of 0.5, as their written values say.
bool is_multiple_of(const Json& a, const Json& b);
// A non-negative integral keyword value (2 or 2.0) as a count, saturating.
std::uint64_t count_value(const Json& number);
// A hash consistent with the deep numeric equality of Json (2 and 2.0 hash alike).
std::size_t json_hash(const Json& value);

}  // namespace veldrane::contracts::schema
