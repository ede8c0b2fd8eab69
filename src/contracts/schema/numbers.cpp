// Exact number comparison, decimal multiple-of and value hashing for uniqueness checks.
#include "contracts/schema/numbers.hpp"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace veldrane::contracts::schema {

namespace {

// The modular arithmetic below multiplies two 64-bit values, and only a 128-bit type holds such a
// product without overflow.
__extension__ using uint128 = unsigned __int128;

int compare_integer_with_real(std::int64_t i, double d) {
    // The bound is 2^63, which a double holds exactly, while the largest int64, 2^63 - 1, has no
    // double of its own. Both range checks must come before the cast below, which is undefined
    // outside int64. The lower test is strict because -2^63 is itself an int64.
    if (d >= 9223372036854775808.0) return -1;
    if (d < -9223372036854775808.0) return 1;
    // |d| < 2^63, so its integral part is an exact int64 and the fraction is exact.
    double whole = std::trunc(d);
    auto truncated = static_cast<std::int64_t>(whole);
    // Differing whole parts decide alone; otherwise the sign of the fraction does. For i = 2 and d
    // = 2.5 the fraction 0.5 gives -1; for i = -2 and d = -2.5 the fraction -0.5 gives 1.
    if (i != truncated) return i < truncated ? -1 : 1;
    double fraction = d - whole;
    if (fraction > 0) return -1;
    if (fraction < 0) return 1;
    return 0;
}

// A number as mantissa * 10^exponent with the shortest digits that read back exactly.
struct Decimal {
    std::uint64_t mantissa = 0;
    int exponent = 0;
};

Decimal decimal_of(const Json& number) {
    Decimal decimal;
    if (number.is_integer()) {
        std::int64_t value = number.as_integer();
        // The sign is dropped, since divisibility does not depend on it. Negating in unsigned
        // arithmetic keeps the smallest int64 from overflowing: it becomes 2^63.
        decimal.mantissa = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    } else {
        char text[64];
        // The shortest form has at most 17 significant digits, so the mantissa fits 64 bits.
        // 0.0075 is written 7.5e-03: mantissa 75, one fraction digit, exponent -3 - 1 = -4.
        auto result = std::to_chars(text, text + sizeof text, std::fabs(number.as_real()), std::chars_format::scientific);
        const char* p = text;
        int fraction_digits = 0;
        bool in_fraction = false;
        for (; p < result.ptr && *p != 'e'; ++p) {
            if (*p == '.') {
                in_fraction = true;
                continue;
            }
            decimal.mantissa = decimal.mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
            if (in_fraction) ++fraction_digits;
        }
        int exponent = 0;
        // std::from_chars rejects a leading plus sign, so the one in 1e+300 is stepped over.
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), result.ptr, exponent);
        decimal.exponent = exponent - fraction_digits;
    }
    // Trailing zeros move into the exponent, so 1500 becomes 15 with exponent 2. Zero is excluded
    // because it would divide by ten forever.
    while (decimal.mantissa != 0 && decimal.mantissa % 10 == 0) {
        decimal.mantissa /= 10;
        ++decimal.exponent;
    }
    return decimal;
}

// Square and multiply, reducing after each product so that both factors stay below 2^64. For
// exponent 5 and modulus 7 the result goes 1, 3, 5, and 100000 % 7 is 5. A modulus of 1 gives 0
// from the start.
std::uint64_t power_of_ten_modulo(int exponent, std::uint64_t modulus) {
    uint128 result = 1 % modulus;
    uint128 base = 10 % modulus;
    for (; exponent > 0; exponent >>= 1) {
        if (exponent & 1) result = result * base % modulus;
        base = base * base % modulus;
    }
    return static_cast<std::uint64_t>(result);
}

std::size_t mix(std::size_t seed, std::size_t value) {
    // The seed and the value enter differently, so swapping array items normally changes the hash.
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

}  // namespace

int compare_numbers(const Json& a, const Json& b) {
    if (a.is_integer() && b.is_integer()) {
        std::int64_t x = a.as_integer(), y = b.as_integer();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.is_integer()) return compare_integer_with_real(a.as_integer(), b.as_real());
    if (b.is_integer()) return -compare_integer_with_real(b.as_integer(), a.as_real());
    double x = a.as_real(), y = b.as_real();
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool is_integral(const Json& number) {
    if (number.is_integer()) return true;
    if (!number.is_real()) return false;
    double value = number.as_real();
    // Infinity equals its own floor, so finiteness has to be tested separately.
    return std::isfinite(value) && std::floor(value) == value;
}

bool is_multiple_of(const Json& a, const Json& b) {
    Decimal x = decimal_of(a);
    Decimal y = decimal_of(b);
    if (y.mantissa == 0) throw std::logic_error("multipleOf must be greater than zero");
    if (x.mantissa == 0) return true;
    // 1e308 against 0.5 is 1 with exponent 308 against 5 with exponent -1: 10^309 modulo 5 is 0,
    // so it is a multiple.
    if (x.exponent >= y.exponent) {
        // x.mantissa * 10^k modulo y.mantissa, with k up to a few hundred.
        uint128 remainder = static_cast<uint128>(x.mantissa % y.mantissa) *
                                      power_of_ten_modulo(x.exponent - y.exponent, y.mantissa) % y.mantissa;
        return remainder == 0;
    }
    int shift = y.exponent - x.exponent;
    if (shift > 19) return false;  // the divisor then exceeds any 64-bit mantissa
    // With a shift of at most 19 the product stays below 2^64 * 10^19, which fits 128 bits. For
    // 1.5 against 1 the shift is 1 and 15 % 10 leaves 5, so the answer is no.
    uint128 divisor = y.mantissa;
    for (int i = 0; i < shift; ++i) divisor *= 10;
    return x.mantissa % divisor == 0;
}

std::uint64_t count_value(const Json& number) {
    if (number.is_integer()) return number.as_integer() < 0 ? 0 : static_cast<std::uint64_t>(number.as_integer());
    double value = number.as_number();
    // Written as a negation so that NaN also counts as 0.
    if (!(value > 0)) return 0;
    // The literal rounds to 2^64 as a double, so whatever passes this test fits the cast.
    if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::size_t json_hash(const Json& value) {
    switch (value.kind()) {
        case Json::Kind::null: return 0x51ed27;
        case Json::Kind::boolean: return value.as_bool() ? 0x7e57 : 0xfa15e;
        case Json::Kind::integer: return std::hash<std::int64_t>{}(value.as_integer());
        case Json::Kind::real: {
            double d = value.as_real();
            // Integral floats in int64 range take the integer's hash, so 2.0 meets 2 and -0.0
            // meets 0. Beyond that range no stored integer can equal the float.
            if (is_integral(value) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
                return std::hash<std::int64_t>{}(static_cast<std::int64_t>(d));
            return std::hash<double>{}(d);
        }
        case Json::Kind::string: return std::hash<std::string>{}(value.as_string());
        case Json::Kind::array: {
            std::size_t seed = 0xa11a7;
            for (const Json& item : value.as_array()) seed = mix(seed, json_hash(item));
            return seed;
        }
        case Json::Kind::object: {
            // Member order does not matter for equality, so the members' hashes are summed.
            std::size_t sum = 0x0b1ec7;
            // Mixing each key with its value before summing ties the two together, so exchanging
            // the values of two keys normally changes the sum.
            for (const auto& member : value.as_object())
                sum += mix(std::hash<std::string>{}(member.key), json_hash(member.value));
            return sum;
        }
    }
    return 0;
}

}  // namespace veldrane::contracts::schema
