/*
 * Checks that read_canonical_boundaries either gives what the strict JSON reader gives or declines
 * the text by returning an empty optional. Texts are put together by Record and document(), or
 * taken from a compiled world, then written to a scratch file and read through the fixture's
 * read(). For accepted texts the tests compare the digest and the heights and normals bit for bit;
 * the first of them also compares the rest of the document, in which those two arrays are empty. A
 * last test holds the schemas to the form that makes leaving the arrays empty acceptable.
 */
#include "validation/boundary_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "contracts/digest.hpp"
#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/json_writer.hpp"
#include "geometry/boundaries.hpp"
#include "geometry/lattice.hpp"
#include "geometry/terrain_fixture.hpp"
#include "support/scratch_directory.hpp"
#include "validation/boundaries.hpp"

namespace veldrane::validation {
namespace {

using contracts::Json;
using contracts::JsonArray;

// The text of a record in the canonical form, each member's text given.
struct Record {
    // The fields hold raw JSON text without the outer brackets, so a test can put malformed text
    // in one place. Tests set them by designated initialisers, which must follow the order of
    // declaration here.
    std::string heights = "1.5,-0.0,2.25";
    std::string id = "map-0-0:east";
    std::string members = R"({"patch_id":"map-0-0","side":"east"},{"patch_id":"strip-0-1","side":"west"})";
    std::string normals = "[-0.0,1.0,-0.0],[0.6,0.8,0.0],[-0.28,0.96,1e-05]";
    std::string origin = "4,0";
    std::string spacing = "2";

    // Members come in alphabetical order, as the canonical form requires. Axis and owner are
    // fixed, whatever id and members are set to.
    std::string text() const {
        return R"({"axis":"z","heights_m":[)" + heights + R"(],"id":")" + id + R"(","members":[)" + members +
               R"(],"normals":[)" + normals + R"(],"origin_m":[)" + origin +
               R"(],"owner_patch_id":"map-0-0","spacing_m":)" + spacing + "}";
    }
};

std::string record(const Record& r = {}) { return r.text(); }

// The end replaces the closing brace and newline, so tests can add members or trailing text after
// schema_version.
std::string document(const std::string& records, const std::string& end = "}\n") {
    return R"({"edges":[)" + records + R"(],"format":"terrain-world-boundaries","schema_version":1)" + end;
}

// The boundary document of a compiled 2 by 2 world, as the compiler writes it.
std::string compiled_document() {
    const auto hills = [](double x, double z) { return 20.0 * std::sin(x / 9.0) + 10.0 * std::cos(z / 7.0); };
    std::vector<geometry::Patch> patches =
        geometry::build_patches(test_support::surface_layout(2, 2, 4, 4, 2, 1.5, hills), 1.5, 2);
    // This document has schema_version 2 while document() writes 1, so the reader is tried on
    // both.
    return contracts::json_bytes(contracts::JsonObject{{"edges", geometry::shared_boundaries(patches, Json(1.5))},
                                                       {"format", "terrain-world-boundaries"},
                                                       {"schema_version", 2}});
}

class CanonicalBoundaryText : public ::testing::Test {
protected:
    std::optional<CanonicalBoundaries> read(const std::string& text) {
        const auto file = directory_ / "boundaries.json";
        contracts::write_file(file, text);
        return read_canonical_boundaries(file, buffer_);
    }
    test_support::ScratchDirectory directory_;
    // Kept from one read to the next within a test, so bytes left over from a longer text must not
    // affect a shorter one.
    std::vector<char> buffer_;
};

// Comparing doubles with == would treat -0.0 and 0.0 as equal; their bit patterns differ.
std::vector<std::uint64_t> bits(const std::vector<double>& values) {
    std::vector<std::uint64_t> out;
    for (double v : values) out.push_back(std::bit_cast<std::uint64_t>(v));
    return out;
}

// Wherever the canonical reader takes a text, the strict reader takes it too and gives the
// same members and the same doubles bit for bit.
TEST_F(CanonicalBoundaryText, TakesOnlyWhatTheStrictReaderGivesTheSameValues) {
    // Includes the largest double, the smallest subnormal and the smallest normal one. Normals
    // such as [1,2,3] are taken because judging their length is not this reader's task. Integers
    // in the lines have 15 digits here, below 2^53 and so exact as doubles, whereas the origin may
    // have 18, since it is compared as a Json number in the document.
    const std::vector<std::string> taken = {
        compiled_document(),
        document(""),
        document(record({.heights = "", .normals = ""})),
        document(record() + "," +
                 record({.heights = "7.0", .id = "x y", .normals = "[0.0,1.0,0.0]", .origin = "4.0,0.0",
                         .spacing = "2.0"})),
        document(record({.heights = "1.7976931348623157e+308,4.9e-324,2.2250738585072014e-308",
                         .normals = "[1,2,3],[0,-0,12],[1E3,0.5e-3,-0e0]"})),
        document(record({.heights = "123456789012345,-123456789012345,0",
                         .normals = "[0,1,0],[0,1,0],[0,1,0]",
                         .origin = "123456789012345678,-0"})),
        document(record(), "}"),
        document(record(), "}\n\n \t\r"),
        document(record(), "}" + std::string(300000, ' ')),  // white space past the reader's piece
    };
    for (const std::string& text : taken) {
        const auto fast = read(text);
        ASSERT_TRUE(fast) << text;
        // The digest covers the whole file, trailing white space included.
        EXPECT_EQ(fast->digest, contracts::sha256(text));
        Json strict = contracts::decode_json(text, "boundaries");
        JsonArray& records = strict.at("edges").as_array();
        ASSERT_EQ(fast->lines.size(), records.size()) << text;
        for (std::size_t r = 0; r < records.size(); ++r) {
            // Must be read before the two arrays are emptied below.
            const geometry::BoundaryLines expected = boundary_lines(records[r]);
            EXPECT_EQ(bits(fast->lines[r].heights_m), bits(expected.heights_m)) << text;
            EXPECT_EQ(bits(fast->lines[r].normals), bits(expected.normals)) << text;
            // The canonical reader delivers the numbers in lines and leaves these arrays empty in
            // its document, so the strict document is brought to the same form before the
            // comparison.
            records[r].as_object().set("heights_m", JsonArray{});
            records[r].as_object().set("normals", JsonArray{});
        }
        EXPECT_EQ(fast->document, strict) << text;
    }
}

// Being declined does not make a text invalid: an escape or inner white space is proper JSON that
// the strict reader accepts. The loop at the end stops before the cut that would drop just the
// final newline, because a document without it is complete.
TEST_F(CanonicalBoundaryText, LeavesEverythingElseToTheStrictReader) {
    const std::string valid = document(record());
    // The unchanged text has to be accepted first, or the refusals below would prove nothing about
    // the change each one makes.
    ASSERT_TRUE(read(valid));
    // Integers in the lines are refused from 16 digits on, even one like 1234567890123456 that
    // lies below 2^53 and that a double would hold. Next to the 15-digit integers accepted above,
    // this shows the limit is the number of digits and not the value.
    const std::vector<std::string> refused = {
        "\xEF\xBB\xBF" + valid,                   // byte-order mark
        " " + valid,                               // white space before
        document(record({.heights = "1.5, -0.0,2.25"})),  // white space inside
        valid + "x",                               // text after the document
        document(record(), "}}"),
        document(record(), ""),
        document(record(), ",\"format\":\"x\"}"),  // a member twice
        document(record() + ","),
        R"({"format":"terrain-world-boundaries","schema_version":1,"edges":[)" + record() + "]}\n",  // out of order
        document(record({.members = R"({"side":"east","patch_id":"map-0-0"},{"patch_id":"strip-0-1","side":"west"})"})),
        document(record({.members = R"({"patch_id":"map-0-0","side":"east"})"})),
        document(record({.members = Record().members + R"(,{"patch_id":"c","side":"west"})"})),
        document(record({.id = "map\\u002d0"})),  // an escape
        document(record({.id = "\xC3\xA9"})),     // not ASCII
        document(record({.heights = "1234567890123456,0,0"})),  // integers that may be no double
        document(record({.heights = "-9007199254740993,0,0"})),
        document(record({.normals = "[0.0,1.0],[0.6,0.8,0.0],[0.0,1.0,0.0]"})),
        document(record({.normals = "[0.0,1.0,0.0,0.0],[0.6,0.8,0.0],[0.0,1.0,0.0]"})),
        document(record({.normals = "0.0,1.0,0.0"})),
        document(record({.origin = "4,0,0"})),
        document(record({.origin = "4"})),
        document(record({.spacing = "\"2\""})),
        document(record({.heights = "01"})), document(record({.heights = "1."})), document(record({.heights = ".5"})),
        document(record({.heights = "+1"})), document(record({.heights = "1e"})), document(record({.heights = "1.e5"})),
        document(record({.heights = "-"})), document(record({.heights = "0x10"})), document(record({.heights = "NaN"})),
        document(record({.heights = "Infinity"})), document(record({.heights = "-inf"})),
        document(record({.heights = "1e400"})), document(record({.heights = "1e5e5"})),
        document(record({.heights = "null"})), document(record({.heights = "\"1\""})),
        document(record({.heights = "1.5,,2.25"})), document(record({.heights = ",1.5"})),
        "",
    };
    for (const std::string& text : refused) EXPECT_FALSE(read(text)) << text;
    // Every text cut short before its closing brace.
    for (std::size_t length = 0; length + 1 < valid.size(); ++length)
        EXPECT_FALSE(read(valid.substr(0, length))) << length;
}

TEST_F(CanonicalBoundaryText, RecordsAcrossPieceBoundaries) {
    // Some three megabytes of records of growing length: every kind of token crosses the
    // boundary of one of the reader's pieces somewhere.
    std::string records;
    // Record r holds r + 1 points, 80200 in total. The id length runs from 1 to 50 and starts
    // over, which keeps shifting where the following tokens fall.
    for (std::size_t r = 0; r < 400; ++r) {
        Record record{.heights = "", .id = std::string(r % 50 + 1, 'i'), .normals = ""};
        for (std::size_t i = 0; i <= r; ++i) {
            // For r = 12 and i = 3 this gives 12.3e-3, so a token has a whole part, a fraction and
            // an exponent that a piece may cut through.
            const std::string value = std::to_string(r) + "." + std::to_string(i) + "e-" + std::to_string(i % 7);
            record.heights += (i ? "," : "") + value;
            record.normals += (i ? ",[" : "[") + value + ",-" + value + "," + std::to_string(i) + "]";
        }
        records += (r ? "," : "") + record.text();
    }
    const std::string text = document(records);
    // Guards the test itself: if the generated text shrank, fewer tokens would cross a boundary
    // and the test would lose its point unnoticed.
    ASSERT_GT(text.size(), 3'000'000u);
    const auto fast = read(text);
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->digest, contracts::sha256(text));
    const Json strict = contracts::decode_json(text, "boundaries");
    const JsonArray& expected = strict.at("edges").as_array();
    ASSERT_EQ(fast->lines.size(), expected.size());
    // Comparing record by record names the first one that differs, instead of printing megabytes
    // of text.
    for (std::size_t r = 0; r < expected.size(); ++r) {
        const geometry::BoundaryLines lines = boundary_lines(expected[r]);
        ASSERT_EQ(bits(fast->lines[r].heights_m), bits(lines.heights_m)) << r;
        ASSERT_EQ(bits(fast->lines[r].normals), bits(lines.normals)) << r;
        ASSERT_EQ(fast->document.at("edges")[r].at("id"), expected[r].at("id")) << r;
    }
}

// The writer and the canonical reader give the schema a record's heights_m and normals only
// as empty arrays: that is sound while the schema asks no more of them than numbers and
// arrays of three numbers.
TEST(BoundarySchema, HoldsLinesToNumbersAndThreesOfNumbersOnly) {
    for (const char* file : {"world-v1.schema.json", "world-v2.schema.json"}) {
        Json properties = contracts::read_json(std::string(VELDRANE_SOURCE_DIR "/schemas/") + file)
                              .at("$defs")
                              .at("boundary_record")
                              .at("properties");
        // A description constrains nothing and may be reworded freely. Other keywords stay in and
        // break the equality below: a minItems on heights_m, for example, would reject the empty
        // array, and a maximum would go unchecked for the real numbers.
        for (const char* member : {"heights_m", "normals"}) properties.at(member).as_object().erase("description");
        EXPECT_EQ(properties.at("heights_m"), contracts::decode_json(R"({"type":"array","items":{"type":"number"}})",
                                                                      "expected"))
            << file;
        // The limits on length apply to a single normal, not to the list of normals, which may
        // therefore be empty.
        const char* three_numbers = R"({"type":"array","items":{"type":"number"},"minItems":3,"maxItems":3})";
        EXPECT_EQ(properties.at("normals"),
                  contracts::decode_json(std::string(R"({"type":"array","items":)") + three_numbers + "}", "expected"))
            << file;
    }
}

}  // namespace
}  // namespace veldrane::validation
