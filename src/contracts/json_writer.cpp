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

// Longest float text: sign, 17 digits, point, "e-308" and some slack.
constexpr std::size_t MAX_FLOAT_TEXT = 32;

// Writes the canonical text of a finite double at `out` and returns its end; `out` must have
// room for MAX_FLOAT_TEXT bytes.
char* write_float(char* out, double value) {
    if (!std::isfinite(value)) throw std::logic_error("Non-finite float in a JSON document");
    // Scientific form gives the shortest round-trip digits and the exponent in one go.
    char text[MAX_FLOAT_TEXT];
    const char* const end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    const char* mark = static_cast<const char*>(std::memchr(text, 'e', static_cast<std::size_t>(end - text)));
    int exponent = 0;
    std::from_chars(mark + (mark[1] == '+' ? 2 : 1), end, exponent);
    if (exponent < -4 || exponent >= 16) {
        // The exponent form is already as wanted: "1e+16", "2.5e-07", "5e-324".
        std::memcpy(out, text, static_cast<std::size_t>(end - text));
        return out + (end - text);
    }
    const char* p = text;
    if (*p == '-') {
        *out++ = '-';
        ++p;
    }
    // Significant digits without the point: "1.2345" -> "12345".
    char digits[20];
    std::size_t count = 0;
    digits[count++] = *p++;
    if (*p == '.')
        for (++p; p < mark; ++p) digits[count++] = *p;
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = -1; i > exponent; --i) *out++ = '0';
        std::memcpy(out, digits, count);
        return out + count;
    }
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (count <= whole) {
        std::memcpy(out, digits, count);
        out += count;
        for (std::size_t i = count; i < whole; ++i) *out++ = '0';
        *out++ = '.';
        *out++ = '0';
        return out;
    }
    std::memcpy(out, digits, whole);
    out += whole;
    *out++ = '.';
    std::memcpy(out, digits + whole, count - whole);
    return out + (count - whole);
}

constexpr char HEX_DIGITS[] = "0123456789abcdef";

class Writer {
public:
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
        if (buffer_.size() - size_ < bytes) buffer_.resize(std::max(buffer_.size() + buffer_.size() / 2, size_ + bytes + 256));
        return buffer_.data() + size_;
    }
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
    Writer writer;
    writer.write(value);
    return writer.finish();
}

std::string float_text(double value) {
    char text[MAX_FLOAT_TEXT];
    return std::string(text, write_float(text, value));
}

}  // namespace veldrane::contracts
