// Patterns keep their ECMA-262 meaning where PCRE2's own would differ.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "contracts/schema/ecma_regex.hpp"

namespace veldrane::contracts::schema {
namespace {

TEST(EcmaRegex, MatchesAsEcmaScriptDoes) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"^\\d$", "7", true},
        {"^\\d$", "\u0667", false},  // Arabic-Indic seven: \d is ASCII only
        {"^\\w$", "\u00e9", false},
        {"^\\s$", "\u00a0", true},  // ECMA white space includes no-break space and BOM
        {"^\\s$", "\ufeff", true},
        {"^\\S$", "\u2013", true},
        {"^[\\S]$", "\u2003", false},
        {"^[\\s\\d]+$", "1 2\u3000", true},
        {"^.$", "\n", false},
        {"^.$", "\u2028", false},
        {"^.$", "\U0001F432", true},  // one code point, not two code units
        {"^abc$", "abc\n", false},    // "$" only at the very end
        {"^\\cC$", "\x03", true},
        {"^\\u00e9$", "\u00e9", true},
        {"^\\ud83d\\udc32$", "\U0001F432", true},
        {"^\\p{Letter}+$", "\u00e9t\u00e9", true},
        {"^\\p{Lu}$", "a", false},
        {"^\\p{digit}+$", "\u09EA\u09E8", true},
        {"^\\p{Script=Greek}$", "\u03b1", true},
        {"^[^]$", "\n", true},
        {"[]", "a", false},
        {"^[[]$", "[", true},
        {"^[\\b]$", "\b", true},
        {"^\\v$", "\v", true},
        {"^\\v$", "\n", false},
        {"^\\/$", "/", true},
        {"a{2}", "xaay", true},  // not anchored
        {"^(?<x>a)\\k<x>$", "aa", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EcmaRegex(c.pattern).search(c.text), c.matches) << c.pattern << " on " << c.text;
}

TEST(EcmaRegex, LongTextsOutgrowingTheJitStackStillMatch) {
    EXPECT_TRUE(EcmaRegex("^(a|b)*$").search(std::string(20'000, 'a')));
}

TEST(EcmaRegex, RefusesWhatEcmaScriptRefuses) {
    for (const char* pattern : {"\\a", "\\Z", "\\z", "\\e", "\\Q", "(", "[a", "a**", "\\c1", "\\p{NoSuch}", "\\u12"})
        EXPECT_THROW(EcmaRegex{pattern}, std::invalid_argument) << pattern;
}

}  // namespace
}  // namespace veldrane::contracts::schema
