// Console text: controls and stray bytes written as escapes, everything else unchanged.
#include "cli/console.hpp"

#include "contracts/utf_text.hpp"

namespace veldrane::cli {
namespace {

constexpr char HEX[] = "0123456789abcdef";

void append_hex_escape(std::string& out, char prefix, unsigned value, int digits) {
    out += '\\';
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += HEX[(value >> shift) & 15];
}

}  // namespace

std::string console_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Read as unsigned, since plain char may be signed and a byte such as 0x85 would then compare
    // as negative.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const std::size_t length = contracts::utf8_sequence_length(p, end);
        // Zero means no valid sequence starts here. One byte is escaped and the scan resumes at
        // the next, so a good character after a stray byte survives.
        if (length == 0) {
            append_hex_escape(out, 'x', *p, 2);
            ++p;
            continue;
        }
        if (length == 1) {
            const unsigned char byte = *p;
            if (byte == '\n') {
                out += "\\n";
            } else if (byte == '\r') {
                out += "\\r";
            } else if (byte == '\t') {
                out += "\\t";
            } else if (byte < 0x20 || byte == 0x7f) {
                append_hex_escape(out, 'x', byte, 2);
            } else {
                out += static_cast<char>(byte);
            }
        } else if (length == 2 && p[0] == 0xc2 && p[1] < 0xa0) {
            // U+0080 to U+009F: the C1 controls, which terminals obey like ESC sequences.
            append_hex_escape(out, 'u', p[1], 4);
        } else {
            out.append(reinterpret_cast<const char*>(p), length);
        }
        p += length;
    }
    return out;
}

// The only raw line feed is the one added here.
void write_line(std::ostream& out, std::string_view text) { out << console_text(text) << '\n'; }

}  // namespace veldrane::cli
