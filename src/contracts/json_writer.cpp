// The canonical JSON writer: the same value always gives the same bytes, so digests of
// written files can be recorded and re-checked. Writes into one buffer sized up front.
#include "contracts/json_writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "contracts/large_buffer.hpp"

namespace veldrane::contracts {

namespace {

// Longest float text, as in -1.7976931348623157e+308.
constexpr std::size_t LONGEST_FLOAT_TEXT = 24;
static_assert(MAX_FLOAT_TEXT >= LONGEST_FLOAT_TEXT);

// Two decimal digits at a time.
constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of `digits` so that they end at `end`.
inline void put_digits(char* end, std::uint64_t digits) {
    while (digits >= 100) {
        const auto pair = static_cast<std::size_t>(digits % 100) * 2;
        digits /= 100;
        end -= 2;
        std::memcpy(end, DIGIT_PAIRS + pair, 2);
    }
    if (digits >= 10) {
        std::memcpy(end - 2, DIGIT_PAIRS + digits * 2, 2);
    } else {
        end[-1] = static_cast<char>('0' + digits);
    }
}

inline int digit_count(std::uint64_t digits) {
    int count = 1;
    while (digits >= 10000) {
        digits /= 10000;
        count += 4;
    }
    while (digits >= 10) {
        digits /= 10;
        ++count;
    }
    return count;
}

}  // namespace

// Dragonbox (from {fmt}) gives the shortest digits that read back as the same double, the
// closest of them to the exact value; the layout of those digits is the canonical one.
char* write_float_text(char* out, double value) {
    if (!std::isfinite(value)) throw std::logic_error("Non-finite float in a JSON document");
    if (std::signbit(value)) *out++ = '-';
    if (value == 0) {
        std::memcpy(out, "0.0", 3);
        return out + 3;
    }
    const auto decimal = fmt::detail::dragonbox::to_decimal(std::fabs(value));
    std::uint64_t digits = decimal.significand;
    int exponent = decimal.exponent;
    while (digits % 10 == 0) {
        digits /= 10;
        ++exponent;
    }
    const int count = digit_count(digits);
    // The value is d.ddd x 10^point.
    const int point = exponent + count - 1;
    if (point < -4 || point >= 16) {
        // Exponent form: "d" or "d.ddd", then "e", the sign and at least two digits.
        if (count > 1) {
            put_digits(out + count + 1, digits);
            out[0] = out[1];
            out[1] = '.';
            out += count + 1;
        } else {
            *out++ = static_cast<char>('0' + digits);
        }
        *out++ = 'e';
        *out++ = point < 0 ? '-' : '+';
        const int magnitude = point < 0 ? -point : point;
        if (magnitude >= 100) {
            *out++ = static_cast<char>('0' + magnitude / 100);
            std::memcpy(out, DIGIT_PAIRS + (magnitude % 100) * 2, 2);
        } else {
            std::memcpy(out, DIGIT_PAIRS + magnitude * 2, 2);
        }
        return out + 2;
    }
    if (point < 0) {
        // "0.000ddd"
        const int zeros = -point - 1;
        out[0] = '0';
        out[1] = '.';
        std::memset(out + 2, '0', static_cast<std::size_t>(zeros));
        put_digits(out + 2 + zeros + count, digits);
        return out + 2 + zeros + count;
    }
    if (point >= count - 1) {
        // A whole number: "ddd000.0"
        put_digits(out + count, digits);
        std::memset(out + count, '0', static_cast<std::size_t>(point + 1 - count));
        std::memcpy(out + point + 1, ".0", 2);
        return out + point + 3;
    }
    // "dd.ddd": the digits with a point after the first point + 1 of them.
    put_digits(out + count + 1, digits);
    std::memmove(out, out + 1, static_cast<std::size_t>(point + 1));
    out[point + 1] = '.';
    return out + count + 1;
}

namespace {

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
    explicit Writer(std::size_t expected_bytes) {
        // The text of a heightfield is hundreds of megabytes: huge pages make its first touch cheap.
        buffer_.reserve(expected_bytes);
        advise_huge_pages(buffer_.data(), buffer_.capacity());
        buffer_.resize(expected_bytes);
    }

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
        size_ = static_cast<std::size_t>(write_float_text(out, value) - buffer_.data());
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
    return std::string(text, write_float_text(text, value));
}

}  // namespace veldrane::contracts
