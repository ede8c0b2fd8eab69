// Numbers as messages and console lines show them.
#include "contracts/number_text.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "contracts/json_writer.hpp"

namespace veldrane::contracts {

std::string number_text(const Json& number) {
    if (number.is_integer()) return std::to_string(number.as_integer());
    if (number.is_real()) return float_text(number.as_real());
    throw std::logic_error("Number text of a JSON value that is not a number");
}

std::string pair_text(std::int64_t first, std::int64_t second) {
    return "(" + std::to_string(first) + ", " + std::to_string(second) + ")";
}

std::string general_format(double value, bool with_sign) {
    // to_chars with a precision formats as printf's %.6g in the C locale, whatever the
    // process locale is.
    char text[40];
    char* out = text;
    if (with_sign && !std::signbit(value)) *out++ = '+';
    const char* end = std::to_chars(out, text + sizeof text, value, std::chars_format::general, 6).ptr;
    return std::string(text, static_cast<std::size_t>(end - text));
}

}  // namespace veldrane::contracts
