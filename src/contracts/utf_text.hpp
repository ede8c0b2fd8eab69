// Text encodings of JSON documents: recognising UTF-8, UTF-16 and UTF-32 by byte-order mark
// or by the zero bytes of the first characters (RFC 4627), and strict UTF-8 checking.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veldrane::contracts {

enum class TextEncoding { utf8, utf16_le, utf16_be, utf32_le, utf32_be };

struct DetectedEncoding {
    TextEncoding encoding;
    std::size_t mark_bytes;  // length of the byte-order mark to skip
};

DetectedEncoding detect_json_encoding(std::string_view bytes);

// Length (1 to 4) of the well-formed UTF-8 sequence at `p`, or 0 when the bytes there are
// not UTF-8: overlong forms, surrogates, code points above U+10FFFF and truncated sequences.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end);

// Whether the whole text is well-formed UTF-8 in that sense.
bool is_valid_utf8(std::string_view text);

// Appends the code point (at most U+10FFFF, not a surrogate) as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// Transcodes UTF-16 or UTF-32 (after the mark) to UTF-8. Returns false on a unit that does
// not decode, with `fault_offset` the offset of that unit within `units`.
bool transcode_to_utf8(std::string_view units, TextEncoding encoding, std::string& out,
                       std::size_t& fault_offset);

}  // namespace veldrane::contracts
