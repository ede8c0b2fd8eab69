// The canonical JSON writer: the same value always gives the same bytes, so digests of
// written files can be recorded and re-checked. Writes into one growing buffer.
#include "contracts/json_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace veldrane::contracts {

namespace {

// Longest float text, as in -1.7976931348623157e+308, and the room given to the conversion.
constexpr std::size_t LONGEST_FLOAT_TEXT = 24;
constexpr std::size_t MAX_FLOAT_TEXT = 32;

// Writes the canonical text of a finite double at `out` and returns its end; `out` must have
// room for MAX_FLOAT_TEXT bytes. Scientific form gives the shortest round-trip digits and the
// exponent in one go; texts in the plain range are then rearranged in place.
char* write_float(char* out, double value) {
    if (!std::isfinite(value)) throw std::logic_error("Non-finite float in a JSON document");
    char* end = std::to_chars(out, out + MAX_FLOAT_TEXT, value, std::chars_format::scientific).ptr;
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

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// An upper bound of the canonical text's length, so the buffer is allocated once: growing
// a buffer of hundreds of megabytes step by step costs more than this walk.
std::size_t text_bound(const Json& value) {
    switch (value.kind()) {
        case Json::Kind::null:
        case Json::Kind::boolean: return 5;
        case Json::Kind::integer: return 20;
        case Json::Kind::real: return LONGEST_FLOAT_TEXT;
        case Json::Kind::string: return 2 + 6 * value.as_string().size();
        case Json::Kind::array: {
            std::size_t bound = 2;
            for (const Json& item : value.as_array()) bound += 1 + text_bound(item);
            return bound;
        }
        case Json::Kind::object: {
            std::size_t bound = 2;
            for (const JsonMember& member : value.as_object()) bound += 4 + 6 * member.key.size() + text_bound(member.value);
            return bound;
        }
    }
    return 0;
}

class Writer {
public:
    explicit Writer(std::size_t expected_bytes) { buffer_.resize(expected_bytes); }

    std::string finish() {
        *room(1) = '\n';
        ++size_;
        buffer_.resize(size_);
        return std::move(buffer_);
    }

    void write(const Json& value);

private:
    // Space for at least `bytes` more bytes at the end of the text.
    char* room(std::size_t bytes) {
        if (buffer_.size() - size_ < bytes) [[unlikely]]
            grow(bytes);
        return buffer_.data() + size_;
    }
    [[gnu::noinline]] void grow(std::size_t bytes) { buffer_.resize(std::max(2 * buffer_.size(), size_ + bytes)); }
    void put(char c) {
        *room(1) = c;
        ++size_;
    }
    void put(const char* text, std::size_t length) {
        std::memcpy(room(length), text, length);
        size_ += length;
    }
    void write_integer(std::int64_t value) {
        char* out = room(24);
        size_ = static_cast<std::size_t>(std::to_chars(out, out + 24, value).ptr - buffer_.data());
    }
    void write_real(double value) {
        char* out = room(MAX_FLOAT_TEXT);
        size_ = static_cast<std::size_t>(write_float(out, value) - buffer_.data());
    }
    void write_string(const std::string& text);
    void write_array(const JsonArray& items);
    void write_object(const JsonObject& object);

    std::string buffer_;
    std::size_t size_ = 0;
    // Members of the objects being written, innermost last, in the order they are written.
    std::vector<const JsonMember*> order_;
};

void Writer::write(const Json& value) {
    switch (value.kind()) {
        case Json::Kind::null: put("null", 4); break;
        case Json::Kind::boolean: value.as_bool() ? put("true", 4) : put("false", 5); break;
        case Json::Kind::integer: write_integer(value.as_integer()); break;
        case Json::Kind::real: write_real(value.as_real()); break;
        case Json::Kind::string: write_string(value.as_string()); break;
        case Json::Kind::array: write_array(value.as_array()); break;
        case Json::Kind::object: write_object(value.as_object()); break;
    }
}

void Writer::write_string(const std::string& text) {
    put('"');
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* run = p;
        while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\') ++p;
        put(run, static_cast<std::size_t>(p - run));
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p++);
        switch (c) {
            case '"': put("\\\"", 2); break;
            case '\\': put("\\\\", 2); break;
            case '\b': put("\\b", 2); break;
            case '\f': put("\\f", 2); break;
            case '\n': put("\\n", 2); break;
            case '\r': put("\\r", 2); break;
            case '\t': put("\\t", 2); break;
            default: {
                const char escape[6] = {'\\', 'u', '0', '0', HEX_DIGITS[c >> 4], HEX_DIGITS[c & 15]};
                put(escape, 6);
            }
        }
    }
    put('"');
}

void Writer::write_array(const JsonArray& items) {
    put('[');
    bool first = true;
    for (const Json& item : items) {
        if (!first) put(',');
        first = false;
        // Heightfield rows are millions of floats: take them without the general dispatch.
        if (item.is_real())
            write_real(item.as_real());
        else
            write(item);
    }
    put(']');
}

void Writer::write_object(const JsonObject& object) {
    // Sort pointers to the members, kept on one shared stack, rather than copying keys.
    // std::string compares bytes as unsigned, and UTF-8 byte order is code point order.
    const std::size_t start = order_.size();
    for (const JsonMember& member : object) order_.push_back(&member);
    std::sort(order_.begin() + static_cast<std::ptrdiff_t>(start), order_.end(),
              [](const JsonMember* a, const JsonMember* b) { return a->key < b->key; });
    put('{');
    // Indices, not iterators: writing inner objects grows the stack.
    for (std::size_t i = 0; i < object.size(); ++i) {
        if (i != 0) put(',');
        const JsonMember& member = *order_[start + i];
        write_string(member.key);
        put(':');
        write(member.value);
    }
    put('}');
    order_.resize(start);
}

}  // namespace

std::string json_bytes(const Json& value) {
    Writer writer(text_bound(value) + MAX_FLOAT_TEXT);
    writer.write(value);
    return writer.finish();
}

std::string float_text(double value) {
    char text[MAX_FLOAT_TEXT];
    return std::string(text, write_float(text, value));
}

}  // namespace veldrane::contracts
