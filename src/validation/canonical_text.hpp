// Pieces of the canonical JSON text the compiler writes, read without a document tree. Each
// reader takes only what the strict reader reads to the same value, advancing past it, and
// answers false at anything else, without saying why: a reading that meets a false leaves the
// whole text to the strict reader, whose messages decide.
#pragma once

#include <fast_float/fast_float.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "contracts/json.hpp"

namespace veldrane::validation {

// Longer numbers than this are never written by the canonical writer.
inline constexpr std::size_t MAX_NUMBER_BYTES = 40;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The white space the strict reader skips between tokens.
inline bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The double that fast_float::from_chars gives for the number it has just split into
// `parsed`: its own steps after the scan, in its order, so that the text is scanned once.
inline double converted(fast_float::parsed_number_string& parsed) {
    using binary = fast_float::binary_format<double>;
    double value;
    if (binary::min_exponent_fast_path() <= parsed.exponent && parsed.exponent <= binary::max_exponent_fast_path() &&
        !parsed.too_many_digits) {
        if (fast_float::detail::rounds_to_nearest()) {
            if (parsed.mantissa <= binary::max_mantissa_fast_path()) {
                value = static_cast<double>(parsed.mantissa);
                if (parsed.exponent < 0)
                    value = value / binary::exact_power_of_ten(-parsed.exponent);
                else
                    value = value * binary::exact_power_of_ten(parsed.exponent);
                if (parsed.negative) value = -value;
                return value;
            }
        } else if (parsed.exponent >= 0 && parsed.mantissa <= binary::max_mantissa_fast_path(parsed.exponent)) {
            value = static_cast<double>(parsed.mantissa) * binary::exact_power_of_ten(parsed.exponent);
            if (parsed.negative) value = -value;
            return value;
        }
    }
    fast_float::adjusted_mantissa am = fast_float::compute_float<binary>(parsed.exponent, parsed.mantissa);
    if (parsed.too_many_digits && am.power2 >= 0) {
        if (am != fast_float::compute_float<binary>(parsed.exponent, parsed.mantissa + 1))
            am = fast_float::compute_error<binary>(parsed.exponent, parsed.mantissa);
    }
    if (am.power2 < 0) am = fast_float::digit_comp<double>(parsed, am);
    fast_float::to_float(parsed.negative, am, value);
    return value;
}

// One JSON number at p, -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, as the strict reader
// gives it: an integer of at most 18 digits (well inside 64 bits, converted as the reader
// converts integers) or a finite float. `integer` tells which, and `digits` how many the
// integer part has. One scan splits the text into its parts and the value is made from them;
// what the converter's scan accepts beyond JSON (a leading "." or "0", a "." without digits
// after it, "inf", "nan") is refused from the parts, and it stops before a malformed exponent.
inline bool read_number(const char*& p, const char* end, double& value, bool& integer, std::size_t& digits) {
    if (p == end) return false;
    fast_float::parsed_number_string parsed = fast_float::parse_number_string(p, end, fast_float::parse_options{});
    if (!parsed.valid) return false;
    const char* const stop = parsed.lastmatch;
    digits = parsed.integer.len();
    if (static_cast<std::size_t>(stop - p) > MAX_NUMBER_BYTES || digits == 0 ||
        (parsed.integer.ptr[0] == '0' && digits > 1))
        return false;
    // A "." was read exactly when the fraction has a place, digits or none.
    if (parsed.fraction.ptr != nullptr && parsed.fraction.len() == 0) return false;
    integer = stop == parsed.integer.ptr + digits;
    if (integer && digits > 18) return false;
    value = converted(parsed);
    if (!std::isfinite(value)) return false;
    if (integer && value == 0.0) value = 0.0;  // "-0" is the integer 0
    p = stop;
    return true;
}

inline bool read_number(const char*& p, const char* end, double& value, bool& integer) {
    std::size_t digits = 0;
    return read_number(p, end, value, integer, digits);
}

// The same as a document value: integers stay integers.
inline bool read_number(const char*& p, const char* end, contracts::Json& value) {
    const char* start = p;
    double real = 0.0;
    bool integer = false;
    if (!read_number(p, end, real, integer)) return false;
    if (!integer) {
        value = contracts::Json(real);
        return true;
    }
    std::int64_t whole = 0;
    const bool negative = *start == '-';
    for (const char* d = negative ? start + 1 : start; d < p; ++d) whole = whole * 10 + (*d - '0');
    value = contracts::Json(static_cast<long long>(negative ? -whole : whole));
    return true;
}

inline bool read_literal(const char*& p, const char* end, std::string_view literal) {
    if (static_cast<std::size_t>(end - p) < literal.size() || std::string_view(p, literal.size()) != literal)
        return false;
    p += literal.size();
    return true;
}

inline bool read_char(const char*& p, const char* end, char c) {
    if (p == end || *p != c) return false;
    ++p;
    return true;
}

// A string of printable ASCII without escapes, from just after its opening quotation mark up
// to its closing one.
inline bool read_plain_string(const char*& p, const char* end, std::string& out) {
    const char* start = p;
    while (p < end && *p != '"') {
        if (*p < 0x20 || *p == '\\' || static_cast<unsigned char>(*p) >= 0x80) return false;
        ++p;
    }
    if (p == end) return false;
    out.assign(start, p);
    ++p;
    return true;
}

}  // namespace veldrane::validation
