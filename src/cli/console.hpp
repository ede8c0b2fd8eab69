// Console lines: every error, summary and warning line the program prints passes through
// here, so that text taken from paths and documents can neither break a line in two nor
// drive the terminal.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace veldrane::cli {

// The text with its control characters made visible, so that it prints as one inert line:
//   line feed, carriage return and tab      -> \n  \r  \t
//   other C0 controls (U+0000-U+001F), DEL  -> \x00 ... \x1f, \x7f
//   C1 controls (U+0080-U+009F)             -> \u0080 ... \u009f
//   a byte that is not part of valid UTF-8  -> \x80 ... \xff
// Hexadecimal digits are lowercase. A C1 control and a stray byte of the same value stay
// apart (\u0085 against \x85). Every other character, valid multi-byte UTF-8 included,
// and the backslash itself are kept, so text without controls passes byte for byte.
std::string console_text(std::string_view text);

// Writes the text as one console line: made visible as above, then a line feed.
void write_line(std::ostream& out, std::string_view text);

}  // namespace veldrane::cli
