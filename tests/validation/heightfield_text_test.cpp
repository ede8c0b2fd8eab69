#include "validation/heightfield_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "contracts/digest.hpp"
#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/schema_catalog.hpp"
#include "support/scratch_directory.hpp"

namespace veldrane::validation {
namespace {

using contracts::Json;

// The members stand in alphabetical order without white space, and each part is spliced in raw, so
// a caller can break the syntax at one chosen place. counts starts in the middle of point_count_x
// and carries the next member: the default gives "point_count_x":3,"point_count_z":2. end holds
// the closing brace, so anything behind that brace lies after the document.
std::string heightfield(const std::string& rows, const std::string& counts = "3,\"point_count_z\":2",
                        const std::string& patch_id = "map-0-0", const std::string& end = "}\n") {
    return R"({"format":"terrain-world-heightfield","heights_m":[)" + rows + R"(],"patch_id":")" + patch_id +
           R"(","point_count_x":)" + counts + R"(,"schema_version":1,"spacing_m":2.0)" + end;
}

class CanonicalHeightfieldText : public ::testing::Test {
protected:
    static void SetUpTestSuite() { contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas"); }
    // Each call overwrites the same terrain.json, so the file matches only the latest text. A
    // refusal is an empty optional; an exception would fail the test instead.
    std::optional<CanonicalHeightfield> read(const std::string& text) {
        const auto file = directory_ / "terrain.json";
        contracts::write_file(file, text);
        return read_canonical_heightfield(file);
    }
    test_support::ScratchDirectory directory_;
};

// Wherever the streaming reader takes a text, the strict reader takes it too and gives the
// same members, the same doubles bit for bit and the same digest.
TEST_F(CanonicalHeightfieldText, TakesOnlyWhatTheStrictReaderGivesTheSameValues) {
    const std::vector<std::string> taken = {
        heightfield("[1.5,-2.25,3e-05],[0,-0,12]"),
        heightfield("[-0.0,1E3,2.5e+20],[123456789012345678,-5,0.1]"),
        heightfield("[0.5e-3,-0e0,1E-2],[-123456789012345678,10,0e+1]"),
        heightfield("[1,2,3],[4,5,6]", "3,\"point_count_z\":2", "a b.c", "}"),
        heightfield("[1,2,3],[4,5,6]", "3,\"point_count_z\":2", "x", "}\n\n \t"),
        heightfield("[1.7976931348623157e+308,4.9e-324,2.2250738585072014e-308],[1,2,3]"),
        // Each way the converter goes: the exact fast path, 17 significant digits, more than
        // 19 (truncated), halfway cases that need the digits compared, and subnormals.
        heightfield("[45.00083924620432,47.609216449225606,9007199254740993],"
                    "[0.1000000000000000055511151231257827,1.0000000000000001110223024625156540,"
                    "2.2250738585072011e-308]"),
        heightfield("[7.2057594037927933e16,4.9406564584124654e-324,-2.4703282292062328e-324],"
                    "[123456789.12345678,9007199254740993.000000001,1e23]"),
    };
    for (const std::string& text : taken) {
        const auto fast = read(text);
        ASSERT_TRUE(fast) << text;
        const Json document = contracts::decode_json(text, "terrain");
        Json members = document;
        members.as_object().set("heights_m", contracts::JsonArray{});
        EXPECT_EQ(fast->members, members) << text;
        EXPECT_EQ(fast->digest, contracts::sha256(text));
        const contracts::JsonArray& rows = document.at("heights_m").as_array();
        ASSERT_EQ(fast->heights.rows(), rows.size());
        for (std::size_t z = 0; z < rows.size(); ++z) {
            ASSERT_EQ(fast->heights.columns(), rows[z].as_array().size());
            for (std::size_t x = 0; x < rows[z].as_array().size(); ++x)
                EXPECT_EQ(std::bit_cast<std::uint64_t>(fast->heights(z, x)),
                          std::bit_cast<std::uint64_t>(rows[z][x].as_number()))
                    << text << " at " << z << "," << x;
        }
    }
}

TEST_F(CanonicalHeightfieldText, LeavesEverythingElseToTheStrictReader) {
    const std::string valid = heightfield("[1,2,3],[4,5,6]");
    // The plain text must be accepted first; otherwise the refusals below could have a cause
    // common to them all.
    ASSERT_TRUE(read(valid));
    // A refusal does not call the text invalid JSON: [1, 2,3] and an escaped letter are well
    // formed. An integer of 19 digits is declined, while the test above has 18 digits taken.
    const std::vector<std::string> refused = {
        "\xEF\xBB\xBF" + valid,                          // byte-order mark
        " " + valid,                                     // white space before
        heightfield("[1, 2,3],[4,5,6]"),                 // white space inside
        valid + "x",                                     // text after the document
        heightfield("[1,2,3],[4,5,6]", "3,\"point_count_z\":2", "a\\u0041"),  // escape
        heightfield("[1,2,3],[4,5,6]", "3,\"point_count_z\":2", "\xC3\xA9"),   // non-ASCII
        heightfield("[01,2,3],[4,5,6]"),                 // leading zero
        heightfield("[1.,2,3],[4,5,6]"),                 // bare decimal point
        heightfield("[.5,2,3],[4,5,6]"),
        heightfield("[1e,2,3],[4,5,6]"),
        heightfield("[+1,2,3],[4,5,6]"),
        heightfield("[1.e5,2,3],[4,5,6]"),
        heightfield("[-,2,3],[4,5,6]"),
        heightfield("[00,2,3],[4,5,6]"),
        heightfield("[-01.5,2,3],[4,5,6]"),
        heightfield("[0x10,2,3],[4,5,6]"),
        heightfield("[-inf,2,3],[4,5,6]"),
        heightfield("[Infinity,2,3],[4,5,6]"),
        heightfield("[1e5e5,2,3],[4,5,6]"),
        heightfield("[1e400,2,3],[4,5,6]"),              // not finite
        heightfield("[NaN,2,3],[4,5,6]"),
        heightfield("[1234567890123456789,2,3],[4,5,6]"),  // past the integers taken as doubles here
        heightfield("[1,2],[4,5,6]"),                    // short row
        heightfield("[1,2,3,4],[4,5,6]"),                // long row
        heightfield("[1,2,3],[4,5,6],[7,8,9]"),          // a row too many
        heightfield("[1,2,3]"),                          // a row too few
        heightfield("[1,2,3],[4,5,6]", "3.0,\"point_count_z\":2"),
        heightfield("[1],[4]", "1,\"point_count_z\":2"),
        heightfield(""),
        R"({"heights_m":[[1,2,3],[4,5,6]],"format":"terrain-world-heightfield","patch_id":"p","point_count_x":3,)"
        R"("point_count_z":2,"schema_version":1,"spacing_m":2.0})",  // members out of order
        "",
    };
    for (const std::string& text : refused) EXPECT_FALSE(read(text)) << text;
}

TEST_F(CanonicalHeightfieldText, NumbersAcrossPieceBoundaries) {
    // Rows of some three megabytes: numbers cross the boundaries of the reader's pieces.
    std::string rows;
    const std::size_t columns = 100000, count = 2 * columns;
    for (std::size_t z = 0; z < 2; ++z) {
        rows += z ? ",[" : "[";
        for (std::size_t x = 0; x < columns; ++x) {
            if (x) rows += ',';
            // No two values are equal, so a number cut, lost or repeated at a boundary shows up.
            // At z = 1, x = 5 the text is 100005.0625e-3, that is 100.0050625.
            rows += std::to_string(z * columns + x) + ".0625e-3";
        }
        rows += ']';
    }
    const std::string text = heightfield(rows, std::to_string(columns) + ",\"point_count_z\":2");
    const auto fast = read(text);
    ASSERT_TRUE(fast);
    ASSERT_EQ(fast->heights.size(), count);
    const Json document = contracts::decode_json(text, "terrain");
    // The values lie row after row: i = 100005 is row 1, column 5. ASSERT stops at the first
    // mismatch instead of printing up to 200000 of them.
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(fast->heights.values()[i], document.at("heights_m")[i / columns][i % columns].as_number()) << i;
    EXPECT_EQ(fast->digest, contracts::sha256(text));
}

// The streaming path gives heights_m to the schema only as an empty list: that is sound while
// the schema asks no more of the heights than rows of numbers.
TEST(HeightfieldSchema, HoldsHeightsToRowsOfNumbersOnly) {
    for (const char* file : {"world-v1.schema.json", "world-v2.schema.json"}) {
        Json heights = contracts::read_json(std::string(VELDRANE_SOURCE_DIR "/schemas/") + file)
                           .at("$defs")
                           .at("terrain")
                           .at("properties")
                           .at("heights_m");
        // A description constrains nothing, so it is taken out. The rest must match exactly: an
        // added minimum or minItems fails here, because the streaming path would not enforce it.
        heights.as_object().erase("description");
        EXPECT_EQ(heights, contracts::decode_json(R"({"type":"array","items":{"type":"array","items":{"type":"number"}}})",
                                                  "expected"))
            << file;
    }
}

}  // namespace
}  // namespace veldrane::validation
