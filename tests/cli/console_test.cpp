#include "cli/console.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace veldrane::cli {
namespace {

using namespace std::string_literals;

TEST(Console, MakesControlsAndStrayBytesVisible) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Text without controls passes byte for byte, backslashes and non-ASCII letters included.
        {"", ""},
        {"Bundle does not exist: /w/a b/\u00e9t\u00e9 \u2014 \U0001F5FA.zip", "Bundle does not exist: /w/a b/\u00e9t\u00e9 \u2014 \U0001F5FA.zip"},
        {R"(C:\maps\a.zip)", R"(C:\maps\a.zip)"},
        {"~!\"#$%&'()*+,-./:;<=>?@[]^_`{|}", "~!\"#$%&'()*+,-./:;<=>?@[]^_`{|}"},
        // C0 controls and DEL.
        {"a\nb\rc\td", R"(a\nb\rc\td)"},
        {"\x1b[31mred\x1b[0m", R"(\x1b[31mred\x1b[0m)"},
        {"nul\0end"s, R"(nul\x00end)"},
        {"\x01\x07\x08\x0b\x0c\x1f\x7f", R"(\x01\x07\x08\x0b\x0c\x1f\x7f)"},
        // C1 controls as decoded code points; U+00A0 is no control and stays.
        {"\u0080\u0085\u009b2J\u009f\u00a0", "\\u0080\\u0085\\u009b2J\\u009f\u00a0"},
        // Bytes that are not UTF-8: a lone C1 byte, a lead without its continuation, an
        // overlong form, a surrogate, a code point above U+10FFFF, a truncated end.
        {"\x9b" "2J", R"(\x9b2J)"},
        {"a\xc3z", R"(a\xc3z)"},
        {"\xc0\x8a", R"(\xc0\x8a)"},
        {"\xed\xa0\x80", R"(\xed\xa0\x80)"},
        {"\xf4\x90\x80\x80", R"(\xf4\x90\x80\x80)"},
        {"end\xe2\x80", R"(end\xe2\x80)"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(console_text(text), shown) << shown;
}

TEST(Console, WritesOneLine) {
    std::ostringstream out;
    write_line(out, "warning: a\nb");
    write_line(out, "plain");
    EXPECT_EQ(out.str(), "warning: a\\nb\nplain\n");
}

}  // namespace
}  // namespace veldrane::cli
