// Message renderings of values. Everything is cut short so that a failing heightfield row
// never produces a message of thousands of numbers.
#include "contracts/schema/value_text.hpp"

#include <algorithm>
#include <cstdio>

#include "contracts/number_text.hpp"

namespace veldrane::contracts::schema {

namespace {

constexpr std::size_t MAX_SHOWN_ITEMS = 6;
constexpr std::size_t MAX_SHOWN_BYTES = 60;
constexpr int MAX_SHOWN_DEPTH = 3;

// Length of the UTF-8 sequence that starts with this byte (1 for stray bytes).
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

void append_hex(std::string& out, const char* prefix, unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%s%0*x", prefix, digits, value);
    out += buffer;
}

void render(std::string& out, const Json& value, int depth);

void render_array(std::string& out, const JsonArray& items, int depth) {
    if (depth >= MAX_SHOWN_DEPTH && !items.empty()) {
        out += "[...]";
        return;
    }
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        if (i == MAX_SHOWN_ITEMS) {
            out += "... " + std::to_string(items.size() - i) + " more";
            break;
        }
        render(out, items[i], depth + 1);
    }
    out += ']';
}

void render_object(std::string& out, const JsonObject& members, int depth) {
    if (depth >= MAX_SHOWN_DEPTH && !members.empty()) {
        out += "{...}";
        return;
    }
    out += '{';
    std::size_t i = 0;
    for (const auto& member : members) {
        if (i > 0) out += ", ";
        if (i == MAX_SHOWN_ITEMS) {
            out += "... " + std::to_string(members.size() - i) + " more";
            break;
        }
        out += string_text(member.key);
        out += ": ";
        render(out, member.value, depth + 1);
        ++i;
    }
    out += '}';
}

void render(std::string& out, const Json& value, int depth) {
    switch (value.kind()) {
        case Json::Kind::null: out += "null"; break;
        case Json::Kind::boolean: out += value.as_bool() ? "true" : "false"; break;
        case Json::Kind::integer:
        case Json::Kind::real: out += number_text(value); break;
        case Json::Kind::string: out += string_text(value.as_string()); break;
        case Json::Kind::array: render_array(out, value.as_array(), depth); break;
        case Json::Kind::object: render_object(out, value.as_object(), depth); break;
    }
}

}  // namespace

std::string string_text(std::string_view text) {
    bool shortened = false;
    if (text.size() > MAX_SHOWN_BYTES) {
        std::size_t cut = MAX_SHOWN_BYTES;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut);
        shortened = true;
    }
    char quote = (text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos) ? '"' : '\'';
    std::string out(1, quote);
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = std::min(sequence_length(byte), text.size() - i);
        if (length == 1) {
            switch (byte) {
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (byte == static_cast<unsigned char>(quote)) {
                        out += '\\';
                        out += quote;
                    } else if (byte < 0x20 || byte >= 0x7F) {
                        append_hex(out, "\\x", byte, 2);
                    } else {
                        out += static_cast<char>(byte);
                    }
            }
        } else {
            // Invisible separators and C1 controls would hide in a one-line message.
            unsigned code = byte & (0xFF >> (length + 1));
            for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            if (code < 0xA0)
                append_hex(out, "\\x", code, 2);
            else if (code == 0x2028 || code == 0x2029 || code == 0xFEFF)
                append_hex(out, "\\u", code, 4);
            else
                out.append(text.substr(i, length));
        }
        i += length;
    }
    if (shortened) out += "...";
    out += quote;
    return out;
}

std::string value_text(const Json& value) {
    std::string out;
    render(out, value, 0);
    return out;
}

}  // namespace veldrane::contracts::schema
