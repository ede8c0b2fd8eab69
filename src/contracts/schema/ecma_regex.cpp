// ECMA-262 patterns translated to PCRE2 syntax, compiled once (with the JIT where the
// platform has it) and matched without allocation.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "contracts/schema/ecma_regex.hpp"

#include <pcre2.h>

#include "contracts/schema/node.hpp"
#include "contracts/schema/value_text.hpp"

#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

namespace veldrane::contracts::schema {

namespace {

// ECMA white space and line terminators, as class members.
constexpr const char* WHITE_SPACE =
    "\\t\\n\\x{b}\\f\\r \\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}\\x{feff}";
// Everything else, as class members (for "\S" inside a class).
constexpr const char* NOT_WHITE_SPACE =
    "\\x{0}-\\x{8}\\x{e}-\\x{1f}\\x{21}-\\x{9f}\\x{a1}-\\x{167f}\\x{1681}-\\x{1fff}\\x{200b}-\\x{2027}"
    "\\x{202a}-\\x{202e}\\x{2030}-\\x{205e}\\x{2060}-\\x{2fff}\\x{3001}-\\x{fefe}\\x{ff00}-\\x{10ffff}";

// One row of CATEGORIES: category() looks a name up under long_name and writes short_name in its
// place. Aliases such as "punct" and "LC" have rows of their own, so several rows may give the
// same short name.
struct CategoryName {
    const char* long_name;
    const char* short_name;
};

// General categories by their long names (PCRE2 knows only the short ones).
constexpr CategoryName CATEGORIES[] = {
    {"Letter", "L"}, {"Cased_Letter", "L&"}, {"LC", "L&"}, {"Uppercase_Letter", "Lu"},
    {"Lowercase_Letter", "Ll"}, {"Titlecase_Letter", "Lt"}, {"Modifier_Letter", "Lm"},
    {"Other_Letter", "Lo"}, {"Mark", "M"}, {"Combining_Mark", "M"}, {"Nonspacing_Mark", "Mn"},
    {"Spacing_Mark", "Mc"}, {"Enclosing_Mark", "Me"}, {"Number", "N"}, {"Decimal_Number", "Nd"},
    {"digit", "Nd"}, {"Letter_Number", "Nl"}, {"Other_Number", "No"}, {"Punctuation", "P"},
    {"punct", "P"}, {"Connector_Punctuation", "Pc"}, {"Dash_Punctuation", "Pd"},
    {"Open_Punctuation", "Ps"}, {"Close_Punctuation", "Pe"}, {"Initial_Punctuation", "Pi"},
    {"Final_Punctuation", "Pf"}, {"Other_Punctuation", "Po"}, {"Symbol", "S"}, {"Math_Symbol", "Sm"},
    {"Currency_Symbol", "Sc"}, {"Modifier_Symbol", "Sk"}, {"Other_Symbol", "So"}, {"Separator", "Z"},
    {"Space_Separator", "Zs"}, {"Line_Separator", "Zl"}, {"Paragraph_Separator", "Zp"}, {"Other", "C"},
    {"Control", "Cc"}, {"cntrl", "Cc"}, {"Format", "Cf"}, {"Surrogate", "Cs"}, {"Private_Use", "Co"},
    {"Unassigned", "Cn"},
};

// Both the translator and the EcmaRegex constructor end here, so a syntax error found by either
// carries the same prefix and exception type. Being noreturn, it lets callers go on without a
// return after it.
[[noreturn]] void refuse(std::string_view pattern, const std::string& reason) {
    throw std::invalid_argument("Invalid regular expression '" + std::string(pattern) + "': " + reason);
}

// The braces end the number, so a digit that follows in the pattern cannot join it, and the result
// is never read as syntax: 0x5d gives "\x{5d}", a literal "]" even inside a class. The buffer has
// room for the sixteen digits of a 64-bit value, the four other characters and the terminator.
std::string code_point_escape(unsigned long code) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "\\x{%lx}", code);
    return buffer;
}

// Returns -1 for anything else, including the '\0' that peek() gives past the end, so callers need
// no separate end check.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Walks the pattern once, left to right, appending PCRE2 syntax to out_. position_ is the next
// unread character, and in_class_ selects the rules, since the same character or escape may need
// another form inside brackets. Each pattern needs a fresh object because run() does not reset
// this state.
class Translator {
public:
    // Keeps only a view, so the pattern's characters must outlive run().
    explicit Translator(std::string_view pattern) : pattern_(pattern) {}

    std::string run() {
        while (position_ < pattern_.size()) {
            // position_ moves past c before the handlers run, so they start at the character after
            // it and advance over whatever more they consume.
            char c = pattern_[position_++];
            if (in_class_) {
                class_character(c);
            } else {
                outer_character(c);
            }
        }
        // Reached with a class still open, as for "[a" or "[a\]", where the escaped bracket does
        // not close it.
        if (in_class_) refuse(pattern_, "unterminated character class");
        return out_;
    }

private:
    void outer_character(char c) {
        switch (c) {
            case '\\': escape(false); break;
            // PCRE2's own "." stops only at its configured newline, so the four ECMA line
            // terminators are excluded by name.
            case '.': out_ += "[^\\n\\r\\x{2028}\\x{2029}]"; break;
            case '[':
                in_class_ = true;
                out_ += '[';
                if (peek() == '^') {
                    out_ += '^';
                    ++position_;
                }
                // An immediate "]" closes an empty class, as PCRE2_ALLOW_EMPTY_CLASS reads it.
                break;
            // Everything else, from quantifiers and group syntax to each byte of a multi-byte
            // UTF-8 character, goes through unchanged.
            default: out_ += c;
        }
    }

    void class_character(char c) {
        switch (c) {
            case '\\': escape(true); break;
            case ']':
                // The first unescaped "]" ends the class, since classes do not nest: "[[]" becomes
                // "[\[]".
                in_class_ = false;
                out_ += ']';
                break;
            // A literal "[" inside a class; unescaped, PCRE2 would look for "[:alpha:]".
            case '[': out_ += "\\["; break;
            default: out_ += c;
        }
    }

    // Looks ahead without consuming. The '\0' past the end equals none of the characters the
    // callers test for.
    char peek(std::size_t ahead = 0) const {
        return position_ + ahead < pattern_.size() ? pattern_[position_ + ahead] : '\0';
    }

    // Entered with position_ just after the backslash. Inside a class it may add only class
    // members, never a bracketed set or an assertion, because out_ is already within brackets
    // there.
    void escape(bool in_class) {
        if (position_ >= pattern_.size()) refuse(pattern_, "\\ at end of pattern");
        char c = pattern_[position_++];
        switch (c) {
            // These mean the same to PCRE2 only while PCRE2_UCP stays out of the compile options;
            // with it, "\d" and "\w" would reach beyond ASCII.
            case 'd': case 'D': case 'w': case 'W':
            case 'f': case 'n': case 'r': case 't':
                out_ += '\\';
                out_ += c;
                return;
            // PCRE2 reads "\v" as any vertical white space, ECMA as U+000B alone.
            case 'v': out_ += "\\x{b}"; return;
            // Inside a class only the members are added: "[\s,]" must become one set, not a set
            // within a set.
            case 's': out_ += in_class ? std::string(WHITE_SPACE) : "[" + std::string(WHITE_SPACE) + "]"; return;
            case 'S':
                // A negated set cannot be a member of another class, so inside one its complement
                // is spelled out as ranges.
                out_ += in_class ? std::string(NOT_WHITE_SPACE) : "[^" + std::string(WHITE_SPACE) + "]";
                return;
            case 'b':
                // Inside a class "\b" is the backspace character, elsewhere a word boundary.
                out_ += in_class ? "\\x{8}" : "\\b";
                return;
            case 'B':
                if (in_class) refuse(pattern_, "\\B inside a class");
                out_ += "\\B";
                return;
            case 'c': {
                char letter = peek();
                if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')))
                    refuse(pattern_, "\\c must be followed by a letter");
                ++position_;
                // The remainder ignores case: 'J' is 74 and 'j' is 106, both leave 10, so "\cJ"
                // and "\cj" give "\x{a}".
                out_ += code_point_escape(static_cast<unsigned long>(letter % 32));
                return;
            }
            case 'x': {
                int high = hex_digit(peek()), low = hex_digit(peek(1));
                if (high < 0 || low < 0) refuse(pattern_, "\\x must be followed by two hexadecimal digits");
                position_ += 2;
                out_ += code_point_escape(static_cast<unsigned long>(high * 16 + low));
                return;
            }
            case 'u': unicode_escape(in_class); return;
            case '0':
                // PCRE2 would take "\012" as one octal number, so a digit after the zero is
                // refused and the zero itself is written as a code point.
                if (peek() >= '0' && peek() <= '9') refuse(pattern_, "octal escapes are not allowed");
                out_ += "\\x{0}";
                return;
            case 'k':
                if (in_class) refuse(pattern_, "\\k inside a class");
                // Only these two characters are written here; the "<name>" after them is copied by
                // outer_character.
                out_ += "\\k";
                return;
            case 'p': case 'P': property(c); return;
            case '-':
                if (!in_class) refuse(pattern_, "\\- outside a class");
                out_ += "\\-";
                return;
            default: break;
        }
        // A back reference takes all the digits that follow, so "\12" is copied whole. Inside a
        // class this test fails and the digit is refused below as an unknown escape.
        if (c >= '1' && c <= '9' && !in_class) {
            out_ += '\\';
            out_ += c;
            while (peek() >= '0' && peek() <= '9') out_ += pattern_[position_++];
            return;
        }
        // Syntax characters escape themselves; any other identity escape ("\a", "\Z") is
        // an error in unicode mode, where PCRE2 would give it a meaning of its own.
        if (std::string_view("^$\\.*+?()[]{}|/").find(c) == std::string_view::npos)
            refuse(pattern_, std::string("unknown escape \\") + c);
        out_ += '\\';
        out_ += c;
    }

    // Leaves position_ after the last digit read. A pattern that ends too early is refused like
    // one with a wrong character.
    unsigned long read_hex(std::size_t count) {
        unsigned long value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            int digit = hex_digit(peek());
            if (digit < 0) refuse(pattern_, "\\u must be followed by four hexadecimal digits");
            value = value * 16 + static_cast<unsigned long>(digit);
            ++position_;
        }
        return value;
    }

    void unicode_escape(bool in_class) {
        unsigned long code;
        if (peek() == '{') {
            ++position_;
            code = 0;
            std::size_t digits = 0;
            while (hex_digit(peek()) >= 0) {
                code = code * 16 + static_cast<unsigned long>(hex_digit(pattern_[position_++]));
                // Eight digits fit in the 32 bits that unsigned long has at least, so the range
                // check after the loop sees the true value.
                if (++digits > 8) refuse(pattern_, "code point out of range");
            }
            if (peek() != '}' || digits == 0 || code > 0x10FFFF) refuse(pattern_, "malformed \\u{...}");
            ++position_;
        } else {
            code = read_hex(4);
            // A surrogate pair written as two escapes is one code point.
            if (code >= 0xD800 && code <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
                // Kept because the second escape may turn out not to be a low surrogate; it must
                // then be read again on its own.
                std::size_t saved = position_;
                position_ += 2;
                unsigned long low = 0;
                bool ok = true;
                // read_hex would refuse at the first bad digit. Here a bad digit only ends the
                // attempt at a pair, and the main loop meets the second escape again.
                for (int i = 0; i < 4; ++i) {
                    int digit = hex_digit(peek());
                    if (digit < 0) {
                        ok = false;
                        break;
                    }
                    low = low * 16 + static_cast<unsigned long>(digit);
                    ++position_;
                }
                if (ok && low >= 0xDC00 && low <= 0xDFFF) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else {
                    position_ = saved;
                }
            }
        }
        if (code >= 0xD800 && code <= 0xDFFF) {
            // A lone surrogate can never occur in a UTF-8 text: match nothing.
            if (!in_class) out_ += "(?!)";
            return;
        }
        out_ += code_point_escape(code);
    }

    // Entered with position_ on the "{". The letter is written back as it came, which keeps the
    // negation of "\P": "\P{Script=Greek}" becomes "\P{sc:Greek}".
    void property(char letter) {
        if (peek() != '{') refuse(pattern_, "\\p must be followed by {name}");
        std::size_t close = pattern_.find('}', position_);
        if (close == std::string_view::npos) refuse(pattern_, "unterminated \\p{...}");
        std::string_view body = pattern_.substr(position_ + 1, close - position_ - 1);
        position_ = close + 1;
        std::string name;
        if (std::size_t equals = body.find('='); equals != std::string_view::npos) {
            std::string_view key = body.substr(0, equals), value = body.substr(equals + 1);
            if (key == "General_Category" || key == "gc")
                name = category(value);
            else if (key == "Script" || key == "sc")
                name = "sc:" + std::string(value);
            else if (key == "Script_Extensions" || key == "scx")
                name = "scx:" + std::string(value);
            else
                refuse(pattern_, "unknown property " + std::string(key));
        } else {
            name = category(body);
        }
        out_ += '\\';
        out_ += letter;
        out_ += '{' + name + '}';
    }

    // "Letter" gives "L". A name without a row, such as "Lu", comes back unchanged, which leaves
    // it to PCRE2 to accept or refuse it when the pattern is compiled.
    static std::string category(std::string_view name) {
        for (const auto& entry : CATEGORIES)
            if (name == entry.long_name) return entry.short_name;
        return std::string(name);
    }

    std::string_view pattern_;
    std::size_t position_ = 0;
    bool in_class_ = false;
    std::string out_;
};

// Bounds on one match, so that a pattern with catastrophic backtracking ends a validation
// instead of hanging it: the interpreter's and the JIT's backtracking steps, the
// interpreter's nesting depth and its heap. Our own patterns need a few steps per character.
constexpr std::uint32_t MATCH_LIMIT = 1000000;
constexpr std::uint32_t DEPTH_LIMIT = 100000;
// pcre2_set_heap_limit counts in KiB, so this is 20000 * 1024 = 20,480,000 bytes.
constexpr std::uint32_t HEAP_LIMIT_KIB = 20000;

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

// One ovector pair is enough: only whether a match exists is asked, and pcre2_match
// reports a match whose groups do not fit as 0 rather than failing.
pcre2_match_data* shared_match_data() {
    // One block per thread, because a match writes into it. Matches on the same thread can reuse
    // it, since search() reads nothing from it afterwards.
    thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create(1, nullptr));
    return data.get();
}

pcre2_match_context* bounded_context() {
    thread_local std::unique_ptr<pcre2_match_context, MatchContextDeleter> context([] {
        pcre2_match_context* made = pcre2_match_context_create(nullptr);
        // With a null context pcre2_match would run under its default limits. The throw also
        // leaves the thread_local uninitialised, so the next call on this thread tries again.
        if (made == nullptr) throw std::bad_alloc();
        pcre2_set_match_limit(made, MATCH_LIMIT);
        pcre2_set_depth_limit(made, DEPTH_LIMIT);
        pcre2_set_heap_limit(made, HEAP_LIMIT_KIB);
        return made;
    }());
    return context.get();
}

}  // namespace

struct EcmaRegex::Code {
    pcre2_code* code = nullptr;
    // Frees the JIT code along with the pattern. The pointer is still null when translation or
    // compilation failed, which pcre2_code_free accepts.
    ~Code() { pcre2_code_free(code); }
};

std::string translate_ecma_pattern(std::string_view pattern) { return Translator(pattern).run(); }

// code_ exists before anything can fail, so a throw from the body still releases it.
EcmaRegex::EcmaRegex(std::string_view pattern) : pattern_(pattern), code_(std::make_unique<Code>()) {
    std::string translated = translate_ecma_pattern(pattern);
    int error_code = 0;
    // Counts in the translated text, not in the pattern as written; pcre2_compile requires the
    // pointer in any case.
    PCRE2_SIZE error_offset = 0;
    code_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                                PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALLOW_EMPTY_CLASS, &error_code,
                                &error_offset, nullptr);
    if (code_->code == nullptr) {
        PCRE2_UCHAR reason[256];
        pcre2_get_error_message(error_code, reason, sizeof reason);
        refuse(pattern, reinterpret_cast<const char*>(reason));
    }
    // Without a JIT on this platform matching falls back to the interpreter.
    pcre2_jit_compile(code_->code, PCRE2_JIT_COMPLETE);
}

// Defaulted here, where Code is complete, because the unique_ptr must be able to destroy it.
EcmaRegex::~EcmaRegex() = default;
// The source is left without a Code, so search() must not be called on it until it is assigned
// again.
EcmaRegex::EcmaRegex(EcmaRegex&&) noexcept = default;
EcmaRegex& EcmaRegex::operator=(EcmaRegex&&) noexcept = default;

// A match only reads the compiled code; what it writes lives in the per-thread match data.
bool EcmaRegex::search(std::string_view text) const {
    auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    int result = pcre2_match(code_->code, subject, text.size(), 0, 0, shared_match_data(), bounded_context());
    // The JIT's small default stack can run out on long texts; the interpreter's depth is
    // bounded by the context instead.
    if (result == PCRE2_ERROR_JIT_STACKLIMIT)
        result = pcre2_match(code_->code, subject, text.size(), 0, PCRE2_NO_JIT, shared_match_data(), bounded_context());
    if (result >= 0) return true;
    if (result == PCRE2_ERROR_NOMATCH) return false;
    if (result == PCRE2_ERROR_MATCHLIMIT || result == PCRE2_ERROR_DEPTHLIMIT || result == PCRE2_ERROR_HEAPLIMIT)
        throw EvaluationLimit("Pattern " + string_text(pattern_) + " exceeds the matching limits on " +
                              string_text(text));
    PCRE2_UCHAR reason[256];
    pcre2_get_error_message(result, reason, sizeof reason);
    // Errors that are not about the cost of a match end here, such as a text that is not valid
    // UTF-8, which PCRE2_UTF makes pcre2_match check.
    throw std::logic_error("Regular expression '" + pattern_ + "' failed: " + reinterpret_cast<const char*>(reason));
}

}  // namespace veldrane::contracts::schema
