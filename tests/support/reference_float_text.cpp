#include "support/reference_float_text.hpp"

#include <charconv>
#include <cstring>

namespace veldrane::test_support {

char* write_reference_float_text(char* out, double value) {
    char* end = std::to_chars(out, out + 32, value, std::chars_format::scientific).ptr;
    // The exponent has its sign and two or three digits: "e+16", "e-05", "e-324".
    if (end[-5] == 'e') return end;  // far outside the plain range: already as wanted
    const char* const mark = end - 4;
    int exponent = (mark[2] - '0') * 10 + (mark[3] - '0');
    if (mark[1] == '-') exponent = -exponent;
    if (exponent < -4 || exponent >= 16) return end;
    char* const s = out + (*out == '-');
    // s[0] holds the first digit; the others, if any, follow a point at s[1].
    const int digits = mark - s == 1 ? 1 : static_cast<int>(mark - s) - 1;
    if (exponent < 0) {
        // "d.ddd" -> "0.000dddd"
        const int zeros = -exponent - 1;
        const char first = s[0];
        if (digits > 1) std::memmove(s + 3 + zeros, s + 2, static_cast<std::size_t>(digits - 1));
        s[2 + zeros] = first;
        s[0] = '0';
        s[1] = '.';
        std::memset(s + 2, '0', static_cast<std::size_t>(zeros));
        return s + 2 + zeros + digits;
    }
    if (digits - 1 > exponent) {
        // "d.dddd" -> "dd.ddd": the point moves right past `exponent` digits.
        std::memmove(s + 1, s + 2, static_cast<std::size_t>(exponent));
        s[1 + exponent] = '.';
        return s + digits + 1;
    }
    // A whole number: "d.dd" -> "ddd00.0"
    if (digits > 1) std::memmove(s + 1, s + 2, static_cast<std::size_t>(digits - 1));
    std::memset(s + digits, '0', static_cast<std::size_t>(exponent + 1 - digits));
    s[exponent + 1] = '.';
    s[exponent + 2] = '0';
    return s + exponent + 3;
}

std::string reference_float_text(double value) {
    char text[32];
    return std::string(text, write_reference_float_text(text, value));
}

}  // namespace veldrane::test_support
