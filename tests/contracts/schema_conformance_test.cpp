// The JSON Schema Test Suite (draft 2020-12) run through the engine: every file of the
// required tests is one test case; the optional tests report their pass rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "contracts/json_reader.hpp"
#include "contracts/schema/registry.hpp"
#include "contracts/schema/validator.hpp"

namespace veldrane::contracts {
namespace {

namespace fs = std::filesystem;

const fs::path SUITE = fs::path(VELDRANE_TESTDATA_DIR) / "json-schema-test-suite";
// Built from SUITE, which must therefore stay declared first.
const fs::path TESTS = SUITE / "tests" / "draft2020-12";

// Cases of the required tests that are known not to pass, with the reason. Empty: every
// case passes.
struct KnownFailure {
    // A failure is excused when the file name matches and its text up to the reason equals "group
    // / test".
    std::string file;
    std::string group;
    std::string test;
    std::string reason;
};
const std::vector<KnownFailure> KNOWN_FAILURES = {};

// The meta-schemas from the program's resources and the suite's remotes, served as the
// suite expects them under http://localhost:1234/.
const SchemaRegistry& suite_registry() {
    // Built on first use and then shared by all suite files, so the remotes are read once per
    // process.
    static const SchemaRegistry registry = [] {
        SchemaRegistry r;
        add_draft_2020_12(r, fs::path(VELDRANE_SOURCE_DIR) / "schemas" / "meta");
        const fs::path remotes = SUITE / "remotes";
        for (const auto& entry : fs::recursive_directory_iterator(remotes)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
            // The path below the remotes directory becomes the tail of the address. generic_string
            // gives forward slashes on every platform, as references in the suite expect.
            std::string relative = fs::relative(entry.path(), remotes).generic_string();
            r.add("http://localhost:1234/" + relative, read_json(entry.path()));
        }
        return r;
    }();
    return registry;
}

const SchemaValidator& meta_schema() {
    // The dereference relies on suite_registry having added the draft's own resources, among them
    // this meta-schema.
    static const SchemaValidator validator(*suite_registry().find(DRAFT_2020_12_SCHEMA), suite_registry(),
                                           DRAFT_2020_12_SCHEMA);
    return validator;
}

// If unreadable is set, the other two members stay empty. Otherwise each case that ran adds either
// to passed or to failures, and a group whose schema the meta-schema rejects adds one more failure
// that belongs to no single case.
struct Outcome {
    std::string unreadable;  // why the strict reader refused the file, if it did
    std::size_t passed = 0;
    std::vector<std::string> failures;  // "group / test: reason"
};

// Runs every case of one suite file; a case passes when both is_valid and first_error
// agree with the expected outcome.
Outcome run_file(const fs::path& path) {
    Outcome outcome;
    Json groups;
    try {
        groups = read_json(path);
    } catch (const std::exception& error) {
        outcome.unreadable = error.what();
        return outcome;
    }
    for (const Json& group : groups.as_array()) {
        const std::string& group_name = group.at("description").as_string();
        // Optional because preparing the schema may throw. The group is not dropped then: each of
        // its tests is recorded as failed with the reason kept in compile_error, so the totals
        // still cover them.
        std::optional<SchemaValidator> validator;
        std::string compile_error;
        // Every schema of the suite is itself a valid schema.
        if (auto error = meta_schema().first_error(group.at("schema")))
            outcome.failures.push_back(group_name + " / (schema): rejected by the meta-schema at '" +
                                       location_text(error->location) + "': " + error->message);
        try {
            validator.emplace(group.at("schema"), suite_registry(), group_name);
        } catch (const std::exception& error) {
            compile_error = error.what();
        }
        for (const Json& test : group.at("tests").as_array()) {
            std::string name = group_name + " / " + test.at("description").as_string();
            if (!validator) {
                outcome.failures.push_back(name + ": " + compile_error);
                continue;
            }
            bool expected = test.at("valid").as_bool();
            try {
                // The two entry points are asked separately, since a disagreement between them is
                // a failure even if one of them is right. An exception from either also counts
                // against the case instead of ending the file.
                bool valid = validator->is_valid(test.at("data"));
                bool reported = !validator->first_error(test.at("data")).has_value();
                if (valid == expected && reported == expected)
                    ++outcome.passed;
                else
                    outcome.failures.push_back(name + ": expected " + (expected ? "valid" : "invalid"));
            } catch (const std::exception& error) {
                outcome.failures.push_back(name + ": " + error.what());
            }
        }
    }
    return outcome;
}

std::vector<std::string> suite_files(const fs::path& directory) {
    std::vector<std::string> files;
    // An absent suite yields one empty name, so there is still one test, which skips with a
    // message and keeps the absence visible in the results.
    if (!fs::is_directory(directory)) return {""};
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path().filename());
    // Directory order is unspecified; sorting keeps the order of the tests stable between runs.
    // The iteration does not descend, so the optional tests are not mixed in with the required
    // ones.
    std::sort(files.begin(), files.end());
    return files;
}

class SchemaSuite : public testing::TestWithParam<std::string> {};

TEST_P(SchemaSuite, EveryCasePasses) {
    // Has to come before run_file, because the parameter is the empty placeholder name when the
    // directory is absent.
    if (!fs::is_directory(TESTS)) GTEST_SKIP() << "JSON Schema Test Suite not found at " << TESTS;
    Outcome outcome = run_file(TESTS / GetParam());
    // Fatal on purpose of the checks below: an unreadable file has no failures to list, and this
    // shows the reader's reason instead.
    ASSERT_EQ(outcome.unreadable, "");
    std::set<std::string> known;
    for (const auto& failure : KNOWN_FAILURES)
        if (GetParam() == failure.file) known.insert(failure.group + " / " + failure.test);
    for (const auto& failure : outcome.failures) {
        // Cuts the reason off at the last colon and space: "group / test: expected valid" becomes
        // "group / test", the form stored in known.
        std::string name = failure.substr(0, failure.rfind(": "));
        EXPECT_TRUE(known.count(name)) << failure;
    }
    // Without this a file that contributed no cases would pass, having no failures to report.
    EXPECT_GT(outcome.passed, 0u);
}

std::string file_test_name(const testing::TestParamInfo<std::string>& info) {
    // Test names may hold letters, digits and underscores, so "a-b.json" becomes "a_b". The cast
    // is needed because isalnum is undefined for negative char values.
    std::string name = info.param.empty() ? "absent" : info.param.substr(0, info.param.rfind('.'));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Draft2020_12, SchemaSuite, testing::ValuesIn(suite_files(TESTS)), file_test_name);

TEST(SchemaSuiteOptional, ReportsPassRate) {
    const fs::path optional = TESTS / "optional";
    if (!fs::is_directory(optional)) GTEST_SKIP() << "JSON Schema Test Suite not found at " << TESTS;
    std::size_t passed = 0, total = 0;
    for (const auto& file : suite_files(optional)) {
        Outcome outcome = run_file(optional / file);
        // Files refused by the strict reader are printed and left out of both sums, so the rate
        // speaks of readable cases alone. Failed cases are printed too, and none of them fails
        // this test.
        if (!outcome.unreadable.empty()) {
            std::cout << "  optional/" << file << " not counted: " << outcome.unreadable << "\n";
            continue;
        }
        passed += outcome.passed;
        total += outcome.passed + outcome.failures.size();
        for (const auto& failure : outcome.failures) std::cout << "  optional/" << file << ": " << failure << "\n";
    }
    std::cout << "optional/ (without format/): " << passed << " of " << total << " readable cases pass ("
              << (total ? 100.0 * static_cast<double>(passed) / static_cast<double>(total) : 0.0) << "%)\n";
}

}  // namespace
}  // namespace veldrane::contracts
