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

// One JSON number at p, -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, as the strict reader
// gives it: an integer of at most 18 digits (well inside 64 bits, converted as the reader
// converts integers) or a finite float. `integer` tells which, and `digits` how many the
// integer part has. The converter reads the fraction and exponent and stops before a malformed
// exponent; what it accepts beyond JSON (a leading "." or "0", a bare ".", "inf", "nan") is
// refused by looking at the integer part and the character after it.
inline bool read_number(const char*& p, const char* end, double& value, bool& integer, std::size_t& digits) {
    const auto result = fast_float::from_chars(p, end, value);
    const char* stop = result.ptr;
    if (stop == p || static_cast<std::size_t>(stop - p) > MAX_NUMBER_BYTES || !std::isfinite(value)) return false;
    const char* first = *p == '-' ? p + 1 : p;
    const char* q = first;
    while (q < stop && is_digit(*q)) ++q;
    digits = static_cast<std::size_t>(q - first);
    if (digits == 0 || (*first == '0' && digits > 1)) return false;
    if (q < stop && *q == '.' && !(q + 1 < stop && is_digit(q[1]))) return false;
    integer = q == stop;
    if (integer) {
        if (digits > 18) return false;
        if (value == 0.0) value = 0.0;  // "-0" is the integer 0
    }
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
