// Message renderings of values. Everything is cut short so that a failing heightfield row
// never produces a message of thousands of numbers.
#include "contracts/schema/value_text.hpp"


#include "contracts/number_text.hpp"
#include "contracts/safe_path.hpp"

namespace veldrane::contracts::schema {

namespace {

// Renders a value into one growing string by recursion: render picks the form by kind, and the
// array and object helpers call it again one level deeper. Limits on items, string bytes and depth
// together bound the output; purely nested arrays show at most 6 * 6 * 6 = 216 innermost values.
// Strings and object keys share the same shortening.
constexpr std::size_t MAX_SHOWN_ITEMS = 6;
constexpr std::size_t MAX_SHOWN_BYTES = 60;
constexpr int MAX_SHOWN_DEPTH = 3;

void render(std::string& out, const Json& value, int depth);

void render_array(std::string& out, const JsonArray& items, int depth) {
    // Depth starts at 0, so the fourth level is collapsed: [[[[1]]]] prints as [[[[...]]]]. Empty
    // arrays are exempt, as "[]" is already short.
    if (depth >= MAX_SHOWN_DEPTH && !items.empty()) {
        out += "[...]";
        return;
    }
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        // The separator is already written, so nine items end in ", ... 3 more", while exactly six
        // end without a remainder.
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
    if (text.size() <= MAX_SHOWN_BYTES) return quoted_form(text);
    // Steps back from byte 60 to the start of a character. If a two-byte character occupies bytes
    // 59 and 60, the cut moves to 59 and drops it whole rather than leaving half a sequence.
    std::size_t cut = MAX_SHOWN_BYTES;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    std::string out = quoted_form(text.substr(0, cut));
    // Inserted before the last character, so the closing quote stays at the end.
    out.insert(out.size() - 1, "...");
    return out;
}

std::string value_text(const Json& value) {
    std::string out;
    render(out, value, 0);
    return out;
}

}  // namespace veldrane::contracts::schema
