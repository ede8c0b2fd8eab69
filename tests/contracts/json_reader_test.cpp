/*
 * Runs JSON text through decode_json, and files through read_json, and checks both the values that
 * come back and the exact wording of refusals. Most tests walk a table of cases: accepted text is
 * compared by kind, value or bit pattern, while refused text goes through failure(), which turns
 * the thrown CompilerError into its message. encode() rebuilds one document in UTF-16 and UTF-32
 * so that its result can be compared with the UTF-8 reading. The tests share no state and can run
 * in any order.
 */
#include "contracts/json_reader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "support/scratch_directory.hpp"

namespace veldrane::contracts {
namespace {

using namespace std::string_literals;

// Catches CompilerError alone, so another exception type escapes and fails the test. The marker
// returned for accepted input matches none of the expected messages, since those begin with the
// label.
std::string failure(std::string_view bytes, std::string_view label = "doc") {
    try {
        decode_json(bytes, label);
    } catch (const CompilerError& error) {
        return error.what();
    }
    return "(accepted)";
}

// Comparing bit patterns tells -0.0 from 0.0, which == on doubles does not.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

TEST(JsonReader, NumberKindsFollowTheText) {
    struct Case {
        const char* text;
        Json::Kind kind;
        double value;
    };
    // A fraction or an exponent makes a number real even when its value is whole, so 1e2 is the
    // real 100 while 1 is an integer. The text -0 has neither and becomes the integer 0, losing
    // its sign.
    const Case cases[] = {
        {"1", Json::Kind::integer, 1},         {"1.0", Json::Kind::real, 1},  {"1e2", Json::Kind::real, 100},
        {"1E+2", Json::Kind::real, 100},       {"-0", Json::Kind::integer, 0}, {"0.5e-1", Json::Kind::real, 0.05},
        {"-12", Json::Kind::integer, -12},
    };
    for (const Case& c : cases) {
        Json value = decode_json(c.text, "doc");
        EXPECT_EQ(value.kind(), c.kind) << c.text;
        // as_number gives integers as doubles too, so one expected column serves both kinds.
        EXPECT_EQ(value.as_number(), c.value) << c.text;
    }
    EXPECT_TRUE(std::signbit(decode_json("-0.0", "doc").as_real()));
    // The magnitude 9223372036854775808 is one more than the largest int64, so reading the digits
    // as a positive int64 and negating afterwards would overflow.
    EXPECT_EQ(decode_json("-9223372036854775808", "doc").as_integer(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(decode_json("9223372036854775807", "doc").as_integer(), std::numeric_limits<std::int64_t>::max());
}

TEST(JsonReader, FloatsConvertToTheNearestDouble) {
    struct Case {
        const char* text;
        double expected;
    };
    // These sit where a conversion easily goes one step wrong. 2.2250738585072011e-308 lies almost
    // halfway between the largest subnormal and the smallest normal double, and the long decimal
    // is the exact value of the double nearest 0.1. 9007199254740993 is 2^53 + 1, midway between
    // two doubles, and its .0 makes it real rather than an exact integer.
    const Case cases[] = {
        {"0.1", 0.1},
        {"5e-324", std::numeric_limits<double>::denorm_min()},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"1e300", 1e300},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"0.1000000000000000055511151231257827021181583404541015625", 0.1},
        {"9007199254740993.0", 9007199254740992.0},  // halfway: rounds to even
        {"123e-10000000", 0.0},                      // underflow is zero, not a failure
    };
    for (const Case& c : cases) EXPECT_EQ(bits(decode_json(c.text, "doc").as_real()), bits(c.expected)) << c.text;
}

TEST(JsonReader, RefusalsCarryLabelAndReason) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"[NaN]", "doc: Non-finite JSON number: NaN"},
        {"Infinity", "doc: Non-finite JSON number: Infinity"},
        {"[1,-Infinity]", "doc: Non-finite JSON number: -Infinity"},
        {"[1e400]", "doc: Non-finite JSON number: 1e400"},
        {"[-1E+400]", "doc: Non-finite JSON number: -1E+400"},
        {"9223372036854775808", "doc: Integer outside the 64-bit range: 9223372036854775808"},
        {"[-9223372036854775809]", "doc: Integer outside the 64-bit range: -9223372036854775809"},
        {"[100000000000000000000]", "doc: Integer outside the 64-bit range: 100000000000000000000"},
        {"{\"a\":1,\"a\":1}", "doc: Duplicate JSON key: a"},
        // The first member that repeats an earlier key, in document order.
        {"{\"a\":1,\"b\":2,\"b\":3,\"a\":4}", "doc: Duplicate JSON key: b"},
        // An inner object is complete, and so checked, before its container.
        {"{\"x\":0,\"x\":{\"c\":1,\"c\":2}}", "doc: Duplicate JSON key: c"},
        {"[{\"\":1},{\"\":1,\"\":2}]", "doc: Duplicate JSON key: "},
        {"{\"\\u0061\":1,\"a\":2}", "doc: Duplicate JSON key: a"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text;
    EXPECT_EQ(failure("{\"a\":[1],\"a\":[1]}", "layout"), "layout: Duplicate JSON key: a");
}

TEST(JsonReader, LargeObjectsFindTheFirstRepeatedKey) {
    std::string text = "{";
    // Leaves the object open after k39 and a comma, ready for more members.
    for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    EXPECT_EQ(decode_json(text + "\"k40\":0}", "doc").as_object().size(), 41u);
    // k3 appears earlier in the object and sorts before k7, but k7 is the first member to repeat a
    // key, so a faster lookup for big objects must still report by document order.
    EXPECT_EQ(failure(text + "\"k7\":0,\"k3\":0}"), "doc: Duplicate JSON key: k7");
}

TEST(JsonReader, SyntaxFailuresGiveTheirPosition) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"", "doc: Expecting value at line 1, column 1"},
        {"  \n", "doc: Expecting value at line 2, column 1"},
        {"{\n  \"a\": ,\n}", "doc: Expecting value at line 2, column 8"},
        {"[1 2]", "doc: Expecting ',' delimiter at line 1, column 4"},
        {"[1,]", "doc: Expecting value at line 1, column 4"},
        {"{\"a\" 1}", "doc: Expecting ':' delimiter at line 1, column 6"},
        {"{\"a\":1,}", "doc: Expecting property name enclosed in double quotes at line 1, column 8"},
        {"[1] x", "doc: Extra data at line 1, column 5"},
        {"01", "doc: Extra data at line 1, column 2"},
        {"[1.]", "doc: Expecting digits after the decimal point at line 1, column 4"},
        {"[1e]", "doc: Expecting exponent digits at line 1, column 4"},
        {"[tru]", "doc: Expecting value at line 1, column 2"},
        {"[\"abc", "doc: Unterminated string starting at line 1, column 2"},
        // Columns count characters, not bytes.
        {"[\"\xC3\xA9\x01\"]", "doc: Invalid control character at line 1, column 4"},
        {"[\"\\x\"]", "doc: Invalid \\escape at line 1, column 3"},
        {"[\"\\u12G4\"]", "doc: Invalid \\u escape at line 1, column 3"},
        {"[\"\\ud800\"]", "doc: Unpaired surrogate in \\u escape at line 1, column 3"},
        {"[\"\\udc00\\ud800\"]", "doc: Unpaired surrogate in \\u escape at line 1, column 3"},
        {"[\"\\ud800\\u0041\"]", "doc: Unpaired surrogate in \\u escape at line 1, column 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text;
}

TEST(JsonReader, RefusesBytesThatAreNotUnicode) {
    struct Case {
        std::string bytes;
        std::string message;
    };
    // Offsets count from 0 and name the start of the bad sequence, so in ["\xFF"] the bracket and
    // quote are bytes 0 and 1. Inputs with zero bytes need the s suffix, or the string would end
    // at the first zero. The odd-length case is split in two literals because \x00 followed
    // directly by 1 would be read as one longer hex escape.
    const Case cases[] = {
        {"[\"\xFF\"]", "doc: Invalid UTF-8 at byte 2"},
        {"\xEF\xBB\xBF[\"a\xC0\xAF\"]", "doc: Invalid UTF-8 at byte 6"},  // overlong; the mark counts
        {"[\"\xED\xA0\x80\"]", "doc: Invalid UTF-8 at byte 2"},            // encoded surrogate
        {"[\"\xF4\x90\x80\x80\"]", "doc: Invalid UTF-8 at byte 2"},        // above U+10FFFF
        {"[\"\xE6\x97\"]", "doc: Invalid UTF-8 at byte 2"},                // truncated
        {"[1,\x80]", "doc: Invalid UTF-8 at byte 3"},                      // outside a string too
        {"\xFF\xFE\x00\xD8\x41\x00"s, "doc: Invalid UTF-16 at byte 2"},    // lone high surrogate
        {"\xFF\xFE[\x00"s "1"s, "doc: Invalid UTF-16 at byte 4"},          // odd length
        {"\x00\x00\x00[\x00\x11\x00\x00"s, "doc: Invalid UTF-32 at byte 4"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.bytes), c.message);
}

// The document in UTF-16 or UTF-32, with or without a byte-order mark.
std::string encode(const std::u32string& text, int unit_bytes, bool big_endian, bool mark) {
    std::string out;
    auto put_unit = [&](std::uint32_t unit) {
        for (int i = 0; i < unit_bytes; ++i) {
            // For the unit 0x00E9 in two bytes, big-endian shifts by 8 and then 0, giving 00 E9;
            // little-endian shifts by 0 and then 8, giving E9 00.
            int shift = 8 * (big_endian ? unit_bytes - 1 - i : i);
            out.push_back(static_cast<char>((unit >> shift) & 0xFF));
        }
    };
    // Sending the mark through put_unit gives it the same width and byte order as the text, for
    // example FF FE for little-endian UTF-16.
    if (mark) put_unit(0xFEFF);
    for (char32_t c : text) {
        // Beyond U+FFFF, UTF-16 needs a surrogate pair. U+1D11E less 0x10000 is 0xD11E; its top
        // ten bits are 0x34 and its low ten 0x11E, giving D834 DD1E. UTF-32 holds the character in
        // one unit.
        if (unit_bytes == 2 && c > 0xFFFF) {
            put_unit(0xD800 + ((c - 0x10000) >> 10));
            put_unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put_unit(c);
        }
    }
    return out;
}

TEST(JsonReader, ReadsUtf16AndUtf32LikeUtf8) {
    // One character takes two bytes in UTF-8 and the other four, so both branches of encode() run.
    // The ASCII start leaves zero bytes by which the unmarked forms can be recognised.
    const std::u32string text = U"{\"\u00e9\": [1, \"\U0001D11E\"]}";
    const Json expected = decode_json("{\"\xC3\xA9\": [1, \"\xF0\x9D\x84\x9E\"]}", "doc");
    EXPECT_EQ(decode_json("\xEF\xBB\xBF{\"\xC3\xA9\": [1, \"\xF0\x9D\x84\x9E\"]}", "doc"), expected);
    for (int unit_bytes : {2, 4})
        for (bool big_endian : {false, true})
            for (bool mark : {false, true})
                EXPECT_EQ(decode_json(encode(text, unit_bytes, big_endian, mark), "doc"), expected)
                    << unit_bytes << big_endian << mark;
    // Two bytes with a zero are one UTF-16 character.
    EXPECT_EQ(decode_json("\x00"s "7", "doc"), Json(7));
    // The zero comes second here, which makes it little-endian; with the zero first it is
    // big-endian.
    EXPECT_EQ(decode_json("7\x00"s, "doc"), Json(7));
}

TEST(JsonReader, DecodesEscapesIntoUtf8) {
    // The raw literal passes the backslashes on to the reader unprocessed.
    Json value = decode_json(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20AC", "\ud834\udd1e", "a\u0000b"])", "doc");
    EXPECT_EQ(value[0].as_string(), "\"\\/\b\f\n\r\t");
    EXPECT_EQ(value[1].as_string(), "\xC3\xA9\xE2\x82\xAC");
    // The two surrogate escapes join into one four-byte character instead of two three-byte ones.
    EXPECT_EQ(value[2].as_string(), "\xF0\x9D\x84\x9E");
    // An escaped zero is ordinary content: the string has three characters, and the s suffix keeps
    // all of them in the expected value.
    EXPECT_EQ(value[3].as_string(), "a\0b"s);
}

TEST(JsonReader, KeepsDocumentOrderAndExactSizes) {
    Json value = decode_json(" { \"b\" : [ [1, 2.5, \"x\"] , [ ] ], \"a\" : {\"z\":null, \"y\":true} } ", "doc");
    const JsonObject& object = value.as_object();
    ASSERT_EQ(object.size(), 2u);
    EXPECT_EQ(object.members()[0].key, "b");
    EXPECT_EQ(object.members()[1].key, "a");
    // Capacity equal to size shows that no spare room from growing is kept in the finished
    // containers.
    EXPECT_EQ(object.members().capacity(), 2u);
    const JsonArray& rows = value.at("b").as_array();
    EXPECT_EQ(rows.capacity(), 2u);
    EXPECT_EQ(rows[0].as_array().capacity(), 3u);
    EXPECT_EQ(rows[0], Json(JsonArray{1, 2.5, "x"}));
    EXPECT_EQ(value.at("a").as_object().members()[0].key, "z");
}

// An array of megabytes moves out of the reader's value stack in slices whose pages are handed
// back at once: the values below it on the stack, and those after it, must come through intact.
TEST(JsonReader, LargeArraysKeepEveryValueAndTheirNeighbours) {
    const std::int64_t count = 700000;  // 11 MB of values: several slices
    std::string text = "[[1,2,3],\"before\",[";
    for (std::int64_t i = 0; i < count; ++i) {
        if (i != 0) text += ',';
        // Even positions hold reals and odd ones integers, as in 0.5, 1, 2.5, 3. Each value
        // follows from its index, so a lost, repeated or shifted slot shows up at once.
        text += i % 2 ? std::to_string(i) : std::to_string(i) + ".5";
    }
    text += "],7,[4,5]]";
    const Json value = decode_json(text, "doc");
    const JsonArray& outer = value.as_array();
    ASSERT_EQ(outer.size(), 5u);
    EXPECT_EQ(outer[0], Json(JsonArray{1, 2, 3}));
    EXPECT_EQ(outer[1], Json("before"));
    const JsonArray& large = outer[2].as_array();
    ASSERT_EQ(large.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(large.capacity(), large.size());
    for (std::int64_t i = 0; i < count; ++i) {
        const Json& item = large[static_cast<std::size_t>(i)];
        if (i % 2) {
            ASSERT_TRUE(item.is_integer() && item.as_integer() == i) << i;
        } else {
            ASSERT_TRUE(item.is_real() && item.as_real() == static_cast<double>(i) + 0.5) << i;
        }
    }
    EXPECT_EQ(outer[3], Json(7));
    EXPECT_EQ(outer[4], Json(JsonArray{4, 5}));

    // The densest text: one character and one comma per value.
    std::string zeros = "[0";
    for (int i = 1; i < 300000; ++i) zeros += ",0";
    zeros += "]";
    EXPECT_EQ(decode_json(zeros, "doc").as_array().size(), 300000u);
    // The explicit Json matters: JsonArray{JsonArray{}} could be taken as a copy of an empty array
    // instead of an array holding one.
    EXPECT_EQ(decode_json("[[],[],[[]]]", "doc"), Json(JsonArray{JsonArray{}, JsonArray{}, JsonArray{Json(JsonArray{})}}));
}

TEST(JsonReader, LimitsNestingDepth) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(decode_json(nested(MAX_JSON_DEPTH), "doc"));
    // The refusal comes at the opening bracket that goes one level too deep, here the 1001st
    // character.
    EXPECT_EQ(failure(nested(MAX_JSON_DEPTH + 1)), "doc: Nesting deeper than 1000 levels at line 1, column 1001");
    std::string objects;
    // One opening is five characters long, so the 1001st brace stands at 5 * 1000 + 1 = 5001. The
    // objects are never closed, yet depth is reported, because reading stops long before the end
    // of the text.
    for (int i = 0; i < 200000; ++i) objects += "{\"a\":";
    EXPECT_EQ(failure(objects), "doc: Nesting deeper than 1000 levels at line 1, column 5001");
}

TEST(JsonReader, ReadJsonLabelsWithThePath) {
    test_support::ScratchDirectory scratch;
    const auto path = scratch / "layout.json";
    write_file(path, "{\"a\": [1,]}");
    try {
        read_json(path);
        // Without this the test would pass silently if nothing were thrown.
        ADD_FAILURE() << "accepted";
    } catch (const CompilerError& error) {
        EXPECT_EQ(error.what(), path.string() + ": Expecting value at line 1, column 10");
    }
    write_file(path, "\xEF\xBB\xBF{\"a\": 1}");
    EXPECT_EQ(read_json(path), Json(JsonObject{{"a", 1}}));
    std::filesystem::remove(path);
    try {
        read_json(path);
        ADD_FAILURE() << "read a missing file";
    } catch (const std::filesystem::filesystem_error& error) {
        // A missing file is reported as a filesystem_error, not a CompilerError. Comparing error
        // codes also compares their categories, so ENOENT in the system category would not match.
        EXPECT_EQ(error.code(), std::error_code(ENOENT, std::generic_category()));
        EXPECT_EQ(error.path1(), path);
    }
}

}  // namespace
}  // namespace veldrane::contracts
