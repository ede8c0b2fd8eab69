// Runs the reader over the public JSON parsing test suite: y_ files must be accepted, n_ files
// refused with a CompilerError (never a crash), i_ files as the table below decides. The
// reader is stricter than RFC 8259 in one respect: it refuses repeated keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"

namespace veldrane::contracts {
namespace {

namespace fs = std::filesystem;

enum class Outcome { accept, refuse };

// Files on which parsers may differ, and this reader's choice.
const std::map<std::string, Outcome> IMPLEMENTATION_DEFINED = {
    {"i_number_double_huge_neg_exp.json", Outcome::accept},  // underflows to 0.0
    {"i_number_huge_exp.json", Outcome::refuse},             // not finite
    {"i_number_neg_int_huge_exp.json", Outcome::refuse},
    {"i_number_pos_double_huge_exp.json", Outcome::refuse},
    {"i_number_real_neg_overflow.json", Outcome::refuse},
    {"i_number_real_pos_overflow.json", Outcome::refuse},
    {"i_number_real_underflow.json", Outcome::accept},
    {"i_number_too_big_neg_int.json", Outcome::refuse},  // outside 64 bits
    {"i_number_too_big_pos_int.json", Outcome::refuse},
    {"i_number_very_big_negative_int.json", Outcome::refuse},
    {"i_object_key_lone_2nd_surrogate.json", Outcome::refuse},  // strings stay valid UTF-8
    {"i_string_1st_surrogate_but_2nd_missing.json", Outcome::refuse},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", Outcome::refuse},
    {"i_string_UTF-16LE_with_BOM.json", Outcome::accept},
    {"i_string_UTF-8_invalid_sequence.json", Outcome::refuse},
    {"i_string_UTF8_surrogate_U+D800.json", Outcome::refuse},
    {"i_string_incomplete_surrogate_and_escape_valid.json", Outcome::refuse},
    {"i_string_incomplete_surrogate_pair.json", Outcome::refuse},
    {"i_string_incomplete_surrogates_escape_valid.json", Outcome::refuse},
    {"i_string_invalid_lonely_surrogate.json", Outcome::refuse},
    {"i_string_invalid_surrogate.json", Outcome::refuse},
    {"i_string_invalid_utf-8.json", Outcome::refuse},
    {"i_string_inverted_surrogates_U+1D11E.json", Outcome::refuse},
    {"i_string_iso_latin_1.json", Outcome::refuse},
    {"i_string_lone_second_surrogate.json", Outcome::refuse},
    {"i_string_lone_utf8_continuation_byte.json", Outcome::refuse},
    {"i_string_not_in_unicode_range.json", Outcome::refuse},
    {"i_string_overlong_sequence_2_bytes.json", Outcome::refuse},
    {"i_string_overlong_sequence_6_bytes.json", Outcome::refuse},
    {"i_string_overlong_sequence_6_bytes_null.json", Outcome::refuse},
    {"i_string_truncated-utf-8.json", Outcome::refuse},
    {"i_string_utf16BE_no_BOM.json", Outcome::accept},  // recognised by its zero bytes
    {"i_string_utf16LE_no_BOM.json", Outcome::accept},
    {"i_structure_500_nested_arrays.json", Outcome::accept},
    {"i_structure_UTF-8_BOM_empty_object.json", Outcome::accept},
};

// Well-formed files that this reader refuses, with the reason.
const std::map<std::string, std::string> STRICTER_THAN_RFC = {
    {"y_object_duplicated_key.json", "y_object_duplicated_key.json: Duplicate JSON key: a"},
    {"y_object_duplicated_key_and_value.json", "y_object_duplicated_key_and_value.json: Duplicate JSON key: a"},
};

fs::path suite_directory() { return fs::path(VELDRANE_TESTDATA_DIR) / "json-test-suite" / "test_parsing"; }

// The reader's message for the file, or "" when it accepts it. A refusal must be a
// CompilerError: anything else escapes and fails the test.
std::string refusal(const fs::path& file) {
    try {
        decode_json(read_file(file), file.filename().string());
        return "";
    } catch (const CompilerError& error) {
        return error.what();
    }
}

TEST(JsonTestSuite, EveryFileGetsItsOutcome) {
    if (!fs::is_directory(suite_directory())) GTEST_SKIP() << "JSON test suite not found at " << suite_directory();
    std::set<std::string> seen_implementation_defined;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(suite_directory())) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".json") continue;
        ++files;
        switch (name[0]) {
            case 'y': {
                auto refused = STRICTER_THAN_RFC.find(name);
                EXPECT_EQ(refusal(entry.path()), refused == STRICTER_THAN_RFC.end() ? "" : refused->second) << name;
                break;
            }
            case 'n': EXPECT_NE(refusal(entry.path()), "") << name; break;
            case 'i': {
                auto chosen = IMPLEMENTATION_DEFINED.find(name);
                ASSERT_NE(chosen, IMPLEMENTATION_DEFINED.end()) << "no outcome chosen for " << name;
                EXPECT_EQ(refusal(entry.path()).empty(), chosen->second == Outcome::accept) << name;
                seen_implementation_defined.insert(name);
                break;
            }
            default: ADD_FAILURE() << "unexpected file " << name;
        }
    }
    EXPECT_GT(files, 300);
    EXPECT_EQ(seen_implementation_defined.size(), IMPLEMENTATION_DEFINED.size());
}

}  // namespace
}  // namespace veldrane::contracts
