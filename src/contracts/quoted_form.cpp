// The quoted form in which a refused path is shown: every character that would not print
// is escaped, so names with controls, invisible or blank characters read unambiguously.
#include <utf8proc.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "contracts/safe_path.hpp"

namespace veldrane::contracts {
namespace {

bool printable(std::int32_t code_point) {
    if (code_point == ' ') return true;
    switch (utf8proc_category(code_point)) {
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO:
        case UTF8PROC_CATEGORY_CN:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
        case UTF8PROC_CATEGORY_ZS:
            return false;
        default:
            return true;
    }
}

void append_escape(std::string& out, std::uint32_t code_point) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    int digits = 8;
    if (code_point <= 0xff) {
        out += "\\x";
        digits = 2;
    } else if (code_point <= 0xffff) {
        out += "\\u";
        digits = 4;
    } else {
        out += "\\U";
    }
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += DIGITS[(code_point >> shift) & 0xf];
}

}  // namespace

std::string quoted_form(std::string_view text) {
    const bool has_apostrophe = text.find('\'') != std::string_view::npos;
    const bool has_quotation_mark = text.find('"') != std::string_view::npos;
    const char quote = has_apostrophe && !has_quotation_mark ? '"' : '\'';

    std::string out(1, quote);
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    std::size_t offset = 0;
    while (offset < text.size()) {
        utf8proc_int32_t code_point = 0;
        const auto length = utf8proc_iterate(bytes + offset, static_cast<utf8proc_ssize_t>(text.size() - offset), &code_point);
        if (length < 0) {
            // Texts reaching here are valid UTF-8; a stray byte is still shown, never dropped,
            // as the lone surrogate that lossless decoders use for it.
            append_escape(out, 0xdc00u + static_cast<std::uint8_t>(text[offset]));
            ++offset;
            continue;
        }
        const std::string_view character = text.substr(offset, static_cast<std::size_t>(length));
        offset += static_cast<std::size_t>(length);
        if (code_point == '\\' || code_point == quote) {
            out += '\\';
            out += static_cast<char>(code_point);
        } else if (code_point == '\t') {
            out += "\\t";
        } else if (code_point == '\n') {
            out += "\\n";
        } else if (code_point == '\r') {
            out += "\\r";
        } else if (!printable(code_point)) {
            append_escape(out, static_cast<std::uint32_t>(code_point));
        } else {
            out += character;
        }
    }
    out += quote;
    return out;
}

}  // namespace veldrane::contracts
