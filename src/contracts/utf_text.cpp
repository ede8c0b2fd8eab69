// Encoding detection and transcoding for JSON documents. Only well-formed Unicode gets
// through, so every string the reader keeps is valid UTF-8.
#include "contracts/utf_text.hpp"

#include <stdexcept>

namespace veldrane::contracts {

// Finds out how a document's bytes are encoded, converts UTF-16 and UTF-32 to UTF-8, and checks
// UTF-8 itself. Detection yields the encoding and the mark length; the caller skips the mark and
// hands the rest to transcoding, or to the validity check when it is already UTF-8. Both
// transcoders assemble one code point at a time, reject what is not a Unicode scalar value, and
// append through the same encoder. They append to the output without clearing it, so after a
// failure it still holds the text before the fault.
DetectedEncoding detect_json_encoding(std::string_view bytes) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero bytes; as a plain C string this mark would be empty and match
    // everything.
    if (starts("\x00\x00\xFE\xFF"sv)) return {TextEncoding::utf32_be, 4};
    // Must come before the UTF-16 test, because this mark begins with the UTF-16 little-endian
    // one.
    if (starts("\xFF\xFE\x00\x00"sv)) return {TextEncoding::utf32_le, 4};
    if (starts("\xFE\xFF"sv)) return {TextEncoding::utf16_be, 2};
    if (starts("\xFF\xFE"sv)) return {TextEncoding::utf16_le, 2};
    if (starts("\xEF\xBB\xBF"sv)) return {TextEncoding::utf8, 3};
    if (bytes.size() >= 4) {
        // Without a mark, the zero bytes around a first ASCII character decide: 00 7B means UTF-16
        // and 00 00 means UTF-32, both big-endian.
        if (b(0) == 0) return {b(1) ? TextEncoding::utf16_be : TextEncoding::utf32_be, 0};
        // Both later bytes are needed: a quote followed by U+0100 is 22 00 00 01 in UTF-16, where
        // only the last byte tells it from UTF-32.
        if (b(1) == 0) return {b(2) || b(3) ? TextEncoding::utf16_le : TextEncoding::utf32_le, 0};
    } else if (bytes.size() == 2) {
        // Two bytes can be a whole document, such as the digit 7 in UTF-16 as 37 00. Other short
        // inputs, the empty one included, count as UTF-8.
        if (b(0) == 0) return {TextEncoding::utf16_be, 0};
        if (b(1) == 0) return {TextEncoding::utf16_le, 0};
    }
    return {TextEncoding::utf8, 0};
}

// Reads the lead byte unconditionally, so p must be before end. Leads 80 to C1 and F5 to FF fall
// through to 0: stray continuations, overlong two-byte forms and values beyond Unicode.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = p[0];
    if (lead < 0x80) return 1;
    auto available = static_cast<std::size_t>(end - p);
    auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        // The bounds test comes first, so a truncated sequence yields false without reading past
        // the end.
        return i < available && p[i] >= low && p[i] <= high;
    };
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // E0 would be overlong below A0; ED above 9F would encode a surrogate.
        unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // F0 would be overlong below 90; F4 above 8F would pass U+10FFFF.
        unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const std::size_t length = utf8_sequence_length(p, end);
        // Stopping here is also what ends the loop, as a length of 0 would not advance p. Empty
        // text is valid.
        if (length == 0) return false;
        p += length;
    }
    return true;
}

// Picks the shortest form and puts six bits in each continuation byte: U+20AC becomes E2 82 AC.
// Surrogates are not caught here, so the transcoders reject them beforehand.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        char bytes[2] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        out.append(bytes, 2);
    } else if (c < 0x10000) {
        char bytes[3] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (c & 0x3F))};
        out.append(bytes, 3);
    } else if (c <= 0x10FFFF) {
        char bytes[4] = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                         static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        out.append(bytes, 4);
    } else {
        throw std::logic_error("Code point outside Unicode");
    }
}

namespace {

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

bool transcode_utf16(std::string_view units, bool big_endian, std::string& out, std::size_t& fault) {
    auto unit = [&](std::size_t i) -> char32_t {
        auto first = static_cast<unsigned char>(units[i]);
        auto second = static_cast<unsigned char>(units[i + 1]);
        return big_endian ? (first << 8) | second : (second << 8) | first;
    };
    const std::size_t n = units.size();
    out.reserve(n);
    for (std::size_t i = 0; i < n;) {
        // The comma expression stores the offset and then returns false; here a single byte is
        // left over.
        if (n - i < 2) return fault = i, false;
        char32_t c = unit(i);
        // A low surrogate with no high one before it.
        if (c >= 0xDC00 && c <= 0xDFFF) return fault = i, false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (n - i < 4) return fault = i, false;
            char32_t low = unit(i + 2);
            // The fault offset points at the high surrogate, even though the second unit is the
            // one that does not fit.
            if (low < 0xDC00 || low > 0xDFFF) return fault = i, false;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // U+1F600.
            append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
            i += 4;
        } else {
            append_utf8(out, c);
            i += 2;
        }
    }
    return true;
}

bool transcode_utf32(std::string_view units, bool big_endian, std::string& out, std::size_t& fault) {
    const std::size_t n = units.size();
    out.reserve(n / 2);
    for (std::size_t i = 0; i < n; i += 4) {
        if (n - i < 4) return fault = i, false;
        char32_t c = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Bytes are taken most significant first in either order, so little-endian reads index
            // 3 down to 0.
            auto byte = static_cast<unsigned char>(units[i + (big_endian ? k : 3 - k)]);
            c = (c << 8) | byte;
        }
        // UTF-32 has no pairs, so any surrogate value is an error.
        if (c > 0x10FFFF || is_surrogate(c)) return fault = i, false;
        append_utf8(out, c);
    }
    return true;
}

}  // namespace

bool transcode_to_utf8(std::string_view units, TextEncoding encoding, std::string& out,
                       std::size_t& fault_offset) {
    switch (encoding) {
        case TextEncoding::utf16_le: return transcode_utf16(units, false, out, fault_offset);
        case TextEncoding::utf16_be: return transcode_utf16(units, true, out, fault_offset);
        case TextEncoding::utf32_le: return transcode_utf32(units, false, out, fault_offset);
        case TextEncoding::utf32_be: return transcode_utf32(units, true, out, fault_offset);
        // Already UTF-8, so the caller must branch before calling; it ends in the exception below.
        case TextEncoding::utf8: break;
    }
    throw std::logic_error("UTF-8 needs no transcoding");
}

}  // namespace veldrane::contracts
