// The strict JSON reader. One pass over the text without recursion: values are parsed onto
// a shared stack and each finished array or object is moved into an exactly sized vector,
// so a document of millions of numbers costs 16 bytes a number and no allocation per number.
// The stack never grows by copying, and a large array leaves it page by page as it moves
// into its own storage, so the peak of a parse stays close to the size of its result.
#include "contracts/json_reader.hpp"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/large_buffer.hpp"
#include "contracts/utf_text.hpp"

namespace veldrane::contracts {

namespace {

// Objects up to this size are checked for repeated keys by comparing every pair.
constexpr std::size_t LINEAR_KEY_CHECK = 16;

// Bytes a string may hold without any special handling.
constexpr auto PLAIN_STRING_BYTES = [] {
    struct Table {
        bool plain[256];
    } table{};
    for (int c = 0x20; c < 0x80; ++c) table.plain[c] = c != '"' && c != '\\';
    return table;
}();

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
inline bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Elements of the open arrays, innermost last. Its capacity is set once, at the most elements
// that a text of its size can hold open (each element takes a character of its own and a
// comma or bracket before it), so it never moves; untouched capacity costs no memory.
class ValueStack {
public:
    explicit ValueStack(std::size_t text_bytes)
        : capacity_(text_bytes / 2 + 2), slots_(static_cast<Json*>(allocate_large(capacity_ * sizeof(Json)))) {}
    ~ValueStack() {
        std::destroy(slots_, slots_ + top_);
        release_large(slots_, capacity_ * sizeof(Json));
    }
    ValueStack(const ValueStack&) = delete;
    ValueStack& operator=(const ValueStack&) = delete;

    std::size_t size() const { return top_; }

    template <class... Args>
    void emplace(Args&&... args) {
        if (top_ == capacity_) throw std::logic_error("JSON value stack exceeds its bound");
        std::construct_at(slots_ + top_, std::forward<Args>(args)...);
        ++top_;
    }

    // The elements from `start` up, moved into an array of exactly their number.
    JsonArray take_from(std::size_t start) {
        const std::size_t count = top_ - start;
        JsonArray items;
        items.reserve(count);
        // In slices: the pages of a slice go back to the system as soon as its elements have
        // moved, so the elements of a huge array are never held twice.
        constexpr std::size_t SLICE = LARGE_BUFFER_BYTES / sizeof(Json);
        for (std::size_t first = start; first < top_; first += SLICE) {
            Json* const begin = slots_ + first;
            Json* const end = slots_ + std::min(first + SLICE, top_);
            items.insert(items.end(), std::make_move_iterator(begin), std::make_move_iterator(end));
            std::destroy(begin, end);
            if (count >= SLICE) discard_pages(begin, end);
        }
        top_ = start;
        return items;
    }

private:
    std::size_t capacity_;
    Json* slots_;
    std::size_t top_ = 0;
};

class Parser {
public:
    Parser(std::string_view text, std::string_view label, std::size_t skipped_bytes, bool check_utf8)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), label_(label),
          skipped_bytes_(skipped_bytes), check_utf8_(check_utf8), values_(text.size()) {}

    // Elements of the root object's arrays under these keys go to `visit` instead of the tree.
    void hand_over(std::span<const std::string_view> keys, const ElementVisitor& visit) {
        handed_keys_ = keys;
        visit_ = &visit;
    }

    Json parse();

private:
    struct Frame {
        std::size_t start;  // first element on the value or member stack
        bool object;
    };

    [[noreturn]] void fail(const std::string& reason) const {
        throw CompilerError(std::string(label_) + ": " + reason);
    }
    [[noreturn]] void fail_at(const char* what, const char* at) const;

    void skip_space() {
        while (p_ < end_ && is_space(*p_)) ++p_;
    }
    bool next_is(char c) const { return p_ < end_ && *p_ == c; }
    bool next_is_word(std::string_view word) const {
        return static_cast<std::size_t>(end_ - p_) >= word.size() && std::string_view(p_, word.size()) == word;
    }

    void open(bool object);
    void close_array();
    void close_object();
    void read_member_key();
    void read_string(std::string& out);
    void read_escape(std::string& out);
    char32_t read_hex4(const char* escape_start);
    template <class Value>
    void read_literal(std::string_view word, Value value);
    void read_number();
    void read_float(const char* start);

    // Places a finished value into the innermost open container, or makes it the result. The
    // value is built in place from `args`: a temporary would cost a destructor call per number.
    template <class... Args>
    void deliver(Args&&... args) {
        if (frames_.empty()) {
            result_ = Json(std::forward<Args>(args)...);
        } else if (frames_.back().object) {
            members_.back().value = Json(std::forward<Args>(args)...);
        } else if (handed_key_ != NOT_HANDED && frames_.size() == 2) [[unlikely]] {
            const Json element(std::forward<Args>(args)...);
            (*visit_)(handed_key_, element, static_cast<std::size_t>(element_start_ - begin_) + skipped_bytes_,
                      static_cast<std::size_t>(p_ - begin_) + skipped_bytes_);
        } else {
            values_.emplace(std::forward<Args>(args)...);
        }
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    std::string_view label_;
    std::size_t skipped_bytes_;  // bytes before `begin_` in the caller's input (a byte-order mark)
    bool check_utf8_;            // false for text we transcoded ourselves
    ValueStack values_;
    std::vector<JsonMember> members_;
    std::vector<Frame> frames_;
    Json result_;

    static constexpr std::size_t NOT_HANDED = static_cast<std::size_t>(-1);
    std::span<const std::string_view> handed_keys_;
    const ElementVisitor* visit_ = nullptr;
    std::size_t handed_key_ = NOT_HANDED;  // index in handed_keys_ of the array being read
    const char* element_start_ = nullptr;
};

void Parser::fail_at(const char* what, const char* at) const {
    // A syntax fault on a byte that is not UTF-8 is first of all a decoding fault.
    if (check_utf8_ && at < end_ && static_cast<unsigned char>(*at) >= 0x80 &&
        utf8_sequence_length(reinterpret_cast<const unsigned char*>(at), reinterpret_cast<const unsigned char*>(end_)) == 0)
        fail("Invalid UTF-8 at byte " + std::to_string(at - begin_ + skipped_bytes_));
    // Positions are found only on failure, so the parse itself never counts lines.
    std::size_t line = 1, column = 1;
    for (const char* q = begin_; q < at; ++q) {
        if (*q == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(*q) & 0xC0) != 0x80) {
            ++column;
        }
    }
    fail(std::string(what) + " at line " + std::to_string(line) + ", column " + std::to_string(column));
}

void Parser::open(bool object) {
    if (frames_.size() >= static_cast<std::size_t>(MAX_JSON_DEPTH))
        fail_at(("Nesting deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels").c_str(), p_);
    if (visit_ != nullptr && !object && frames_.size() == 1 && frames_.back().object) {
        const auto key = std::find(handed_keys_.begin(), handed_keys_.end(), members_.back().key);
        if (key != handed_keys_.end()) handed_key_ = static_cast<std::size_t>(key - handed_keys_.begin());
    }
    frames_.push_back(Frame{object ? members_.size() : values_.size(), object});
    ++p_;
}

void Parser::close_array() {
    const std::size_t start = frames_.back().start;
    frames_.pop_back();
    if (frames_.size() == 1) handed_key_ = NOT_HANDED;
    deliver(values_.take_from(start));
}

void Parser::close_object() {
    const std::size_t start = frames_.back().start;
    frames_.pop_back();
    const auto first = members_.begin() + static_cast<std::ptrdiff_t>(start);
    const std::size_t count = members_.size() - start;
    auto repeated = [&](const std::string& key) { fail("Duplicate JSON key: " + key); };
    if (count <= LINEAR_KEY_CHECK) {
        for (std::size_t j = 1; j < count; ++j)
            for (std::size_t i = 0; i < j; ++i)
                if (first[i].key == first[j].key) repeated(first[j].key);
    } else {
        std::unordered_set<std::string_view> seen;
        seen.reserve(count);
        for (std::size_t j = 0; j < count; ++j)
            if (!seen.insert(first[j].key).second) repeated(first[j].key);
    }
    JsonObject object;
    object.members().assign(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
    members_.resize(start);
    deliver(std::move(object));
}

void Parser::read_member_key() {
    if (!next_is('"')) fail_at("Expecting property name enclosed in double quotes", p_);
    members_.emplace_back();
    read_string(members_.back().key);
    skip_space();
    if (!next_is(':')) fail_at("Expecting ':' delimiter", p_);
    ++p_;
    skip_space();
}

void Parser::read_string(std::string& out) {
    const char* const quote = p_++;
    const char* run = p_;
    while (p_ < end_ && PLAIN_STRING_BYTES.plain[static_cast<unsigned char>(*p_)]) ++p_;
    if (next_is('"')) {
        out.assign(run, p_);
        ++p_;
        return;
    }
    out.assign(run, p_);
    for (;;) {
        if (p_ == end_) fail_at("Unterminated string starting", quote);
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            ++p_;
            return;
        }
        if (c == '\\') {
            read_escape(out);
        } else if (c < 0x20) {
            fail_at("Invalid control character", p_);
        } else if (c >= 0x80) {
            std::size_t length = check_utf8_ ? utf8_sequence_length(reinterpret_cast<const unsigned char*>(p_),
                                                                     reinterpret_cast<const unsigned char*>(end_))
                                              : 1;
            if (length == 0) fail("Invalid UTF-8 at byte " + std::to_string(p_ - begin_ + skipped_bytes_));
            out.append(p_, length);
            p_ += length;
        } else {
            run = p_;
            while (p_ < end_ && PLAIN_STRING_BYTES.plain[static_cast<unsigned char>(*p_)]) ++p_;
            out.append(run, p_);
        }
    }
}

char32_t Parser::read_hex4(const char* escape_start) {
    // `p_` is just after "\u".
    if (end_ - p_ < 4) fail_at("Invalid \\u escape", escape_start);
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        int digit = hex_value(p_[i]);
        if (digit < 0) fail_at("Invalid \\u escape", escape_start);
        value = (value << 4) | static_cast<char32_t>(digit);
    }
    p_ += 4;
    return value;
}

void Parser::read_escape(std::string& out) {
    const char* const escape = p_;
    if (end_ - p_ < 2) fail_at("Unterminated string starting", escape);
    const char kind = p_[1];
    p_ += 2;
    switch (kind) {
        case '"': out.push_back('"'); return;
        case '\\': out.push_back('\\'); return;
        case '/': out.push_back('/'); return;
        case 'b': out.push_back('\b'); return;
        case 'f': out.push_back('\f'); return;
        case 'n': out.push_back('\n'); return;
        case 'r': out.push_back('\r'); return;
        case 't': out.push_back('\t'); return;
        case 'u': break;
        default: fail_at("Invalid \\escape", escape);
    }
    char32_t unit = read_hex4(escape);
    if (unit >= 0xDC00 && unit <= 0xDFFF) fail_at("Unpaired surrogate in \\u escape", escape);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // Strings stay valid UTF-8: a high surrogate must be followed by its low half.
        if (!next_is_word("\\u")) fail_at("Unpaired surrogate in \\u escape", escape);
        const char* second = p_;
        p_ += 2;
        char32_t low = read_hex4(second);
        if (low < 0xDC00 || low > 0xDFFF) fail_at("Unpaired surrogate in \\u escape", escape);
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, unit);
}

template <class Value>
void Parser::read_literal(std::string_view word, Value value) {
    if (!next_is_word(word)) fail_at("Expecting value", p_);
    p_ += word.size();
    deliver(value);
}

void Parser::read_number() {
    const char* const start = p_;
    const bool negative = *p_ == '-';
    if (negative) {
        ++p_;
        if (next_is_word("Infinity")) fail("Non-finite JSON number: -Infinity");
    }
    const char* const digits = p_;
    std::uint64_t magnitude = 0;
    if (next_is('0')) {
        ++p_;
    } else if (p_ < end_ && is_digit(*p_)) {
        do magnitude = magnitude * 10 + static_cast<unsigned>(*p_++ - '0');
        while (p_ < end_ && is_digit(*p_));
    } else {
        fail_at("Expecting value", start);
    }
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) {
        read_float(start);
        return;
    }
    // Up to 19 digits cannot overflow 64 unsigned bits; the signed range is checked after.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (p_ - digits > 19 || magnitude > limit) fail("Integer outside the 64-bit range: " + std::string(start, p_));
    const auto value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    deliver(static_cast<long long>(value));
}

void Parser::read_float(const char* start) {
    // The integer part is read and checked; `p_` is at its fraction or exponent. The converter
    // reads fraction and exponent as JSON writes them, so the text is scanned only once more,
    // but it accepts "1." and stops before a malformed exponent where JSON refuses both.
    if (*p_ == '.' && !(p_ + 1 < end_ && is_digit(p_[1]))) fail_at("Expecting digits after the decimal point", p_ + 1);
    double value;
    const char* const stop = fast_float::from_chars(start, end_, value).ptr;
    if (stop < end_ && (*stop == 'e' || *stop == 'E')) {
        const char* expected = stop + 1;
        if (expected < end_ && (*expected == '+' || *expected == '-')) ++expected;
        fail_at("Expecting exponent digits", expected);
    }
    if (stop <= p_) throw std::logic_error("Number converter disagrees with the JSON grammar");
    p_ = stop;
    if (!std::isfinite(value)) fail("Non-finite JSON number: " + std::string(start, p_));
    deliver(value);
}

Json Parser::parse() {
    skip_space();
    for (;;) {
        // A value starts here.
        if (p_ == end_) fail_at("Expecting value", p_);
        if (handed_key_ != NOT_HANDED && frames_.size() == 2) element_start_ = p_;
        switch (*p_) {
            case '[':
                open(false);
                skip_space();
                if (next_is(']')) {
                    ++p_;
                    close_array();
                    break;
                }
                continue;
            case '{':
                open(true);
                skip_space();
                if (next_is('}')) {
                    ++p_;
                    close_object();
                    break;
                }
                read_member_key();
                continue;
            case '"': {
                std::string text;
                read_string(text);
                deliver(std::move(text));
                break;
            }
            case 't': read_literal("true", true); break;
            case 'f': read_literal("false", false); break;
            case 'n': read_literal("null", nullptr); break;
            case 'N':
                if (next_is_word("NaN")) fail("Non-finite JSON number: NaN");
                fail_at("Expecting value", p_);
            case 'I':
                if (next_is_word("Infinity")) fail("Non-finite JSON number: Infinity");
                fail_at("Expecting value", p_);
            default:
                if (*p_ == '-' || is_digit(*p_)) {
                    read_number();
                    break;
                }
                fail_at("Expecting value", p_);
        }
        // A value is complete: close containers until one expects another element.
        for (;;) {
            if (frames_.empty()) {
                skip_space();
                if (p_ != end_) fail_at("Extra data", p_);
                return std::move(result_);
            }
            skip_space();
            const bool object = frames_.back().object;
            if (next_is(',')) {
                ++p_;
                skip_space();
                if (object) read_member_key();
                break;
            }
            if (next_is(object ? '}' : ']')) {
                ++p_;
                if (object)
                    close_object();
                else
                    close_array();
                continue;
            }
            fail_at("Expecting ',' delimiter", p_);
        }
    }
}

}  // namespace

Json decode_json(std::string_view bytes, std::string_view label) {
    const DetectedEncoding detected = detect_json_encoding(bytes);
    if (detected.encoding == TextEncoding::utf8)
        return Parser(bytes.substr(detected.mark_bytes), label, detected.mark_bytes, true).parse();
    std::string text;
    std::size_t fault = 0;
    if (!transcode_to_utf8(bytes.substr(detected.mark_bytes), detected.encoding, text, fault)) {
        const bool wide = detected.encoding == TextEncoding::utf32_le || detected.encoding == TextEncoding::utf32_be;
        throw CompilerError(std::string(label) + ": Invalid " + (wide ? "UTF-32" : "UTF-16") + " at byte " +
                            std::to_string(fault + detected.mark_bytes));
    }
    return Parser(text, label, 0, false).parse();
}

Json decode_json_handing_over(std::string_view bytes, std::string_view label, std::span<const std::string_view> keys,
                              const ElementVisitor& visit) {
    const DetectedEncoding detected = detect_json_encoding(bytes);
    if (detected.encoding != TextEncoding::utf8) throw std::logic_error("elements are handed over from UTF-8 text only");
    Parser parser(bytes.substr(detected.mark_bytes), label, detected.mark_bytes, true);
    parser.hand_over(keys, visit);
    return parser.parse();
}

Json read_json(const std::filesystem::path& path) { return decode_json(read_file(path), path.string()); }

}  // namespace veldrane::contracts
