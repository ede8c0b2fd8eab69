// Layout loading: grid order, the rectangle and uniqueness checks in their order, defaults,
// the sea-level policy, and refusals by version and schema.
#include "compiler/layout.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "contracts/error.hpp"
#include "contracts/schema_catalog.hpp"
#include "support/scratch_directory.hpp"

namespace veldrane::compiler {
namespace {

using contracts::CompilerError;
using contracts::Json;
using contracts::JsonObject;

// A layout file in a private temporary directory, removed with the object.
class LayoutFile {
public:
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read. directory_ already exists here, since members are built before the
    // constructor body runs.
    explicit LayoutFile(const std::string& text) { std::ofstream(path()) << text; }
    std::filesystem::path path() const { return directory_ / "layout.json"; }

private:
    test_support::ScratchDirectory directory_;
};

// Row and column are pasted in as raw JSON text, so a case chooses the spelling: 1, 1.0, 1e300 and
// -1 reach the parser as written. The id is pasted unescaped too, so an escape sequence in it is
// decoded by the JSON reader.
std::string entry(const std::string& id, const std::string& row, const std::string& column) {
    return R"({"id": ")" + id + R"(", "path": ")" + id + R"(.zip", "row": )" + row + R"(, "column": )" + column + "}";
}

// A layout of the given version, entries and further top-level members (",\"key\": value").
std::string layout(int version, const std::vector<std::string>& entries, const std::string& extra = "") {
    std::string text = R"({"schema_version": )" + std::to_string(version) + R"(, "name": "Test world", "bundles": [)";
    for (std::size_t i = 0; i < entries.size(); ++i) text += (i ? ", " : "") + entries[i];
    return text + "]" + extra + "}";
}

// The temporary LayoutFile lives until the full expression ends, so its directory is still there
// while load_layout reads it and is gone once the result is returned.
Json load(const std::string& text) { return load_layout(LayoutFile(text).path()); }

// Only a CompilerError becomes text; another exception type escapes and fails the test. The
// bracketed result equals no expected message, so a layout that loads when it should not shows up
// in the comparison.
std::string failure(const std::string& text) {
    try {
        load(text);
    } catch (const CompilerError& error) {
        return error.what();
    }
    return "(loaded)";
}

// The schema directory is set once, before the first test of the suite, because loading a layout
// checks it against a schema.
class Layout : public ::testing::Test {
protected:
    static void SetUpTestSuite() { contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas"); }
};

// The entries are d (1, 1), b (0, 1), c (1, 0) and a (0, 0). Sorting by row and then column gives
// abcd, where column first would give acbd. Cells written as 1.0 must come back as integers.
TEST_F(Layout, OrdersBundlesByRowThenColumnWithIntegerCells) {
    Json loaded = load(layout(1, {entry("d", "1", "1.0"), entry("b", "0", "1"), entry("c", "1.0", "0"),
                                  entry("a", "0", "0")}));
    std::string order;
    for (const Json& bundle : loaded.at("bundles").as_array()) {
        order += bundle.at("id").as_string();
        EXPECT_TRUE(bundle.at("row").is_integer() && bundle.at("column").is_integer());
    }
    EXPECT_EQ(order, "abcd");
    EXPECT_EQ(load(layout(1, {entry("only", "0", "0")})).at("bundles").as_array().size(), 1u);
}

TEST_F(Layout, RefusesGridsThatAreNotOneFullRectangle) {
    // The first three grids have a gap at column 1, a start at row 1, and three cells of a 2 by 2
    // square. Column 9223372036854775807 is the largest signed 64-bit value, so adding one to get
    // a width would overflow, and 1e300 does not fit such an integer at all. Cells are compared by
    // value, which makes 1 and 1.0 the same column.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {layout(1, {entry("a", "0", "0"), entry("b", "0", "2")}),
         "Layout must be a fully occupied rectangle starting at row/column 0"},
        {layout(1, {entry("a", "1", "0")}), "Layout must be a fully occupied rectangle starting at row/column 0"},
        {layout(1, {entry("a", "0", "0"), entry("b", "0", "1"), entry("c", "1", "0")}),
         "Layout must be a fully occupied rectangle starting at row/column 0"},
        {layout(1, {entry("a", "0", "0"), entry("b", "0", "9223372036854775807")}),
         "Layout must be a fully occupied rectangle starting at row/column 0"},
        {layout(1, {entry("a", "0", "0"), entry("b", "0", "1e300")}),
         "Layout must be a fully occupied rectangle starting at row/column 0"},
        {layout(1, {entry("a", "0", "0"), entry("b", "0", "1"), entry("c", "0", "1.0")}), "Duplicate layout cell: (0, 1)"},
        {layout(1, {entry("a", "0", "0"), entry("a", "0", "1")}), "Duplicate bundle ID: a"},
        // An entry that repeats both its cell and its id reports the cell.
        {layout(1, {entry("a", "0", "0"), entry("a", "0", "0")}), "Duplicate layout cell: (0, 0)"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(failure(text), message) << text;
}

// Json equality compares numbers by value across kinds, so the kind is checked separately: a width
// written as 64.0 must stay real, while the defaults 100 and 45 are integers.
TEST_F(Layout, AppliesDefaultsAndKeepsWrittenValues) {
    Json defaults = load(layout(1, {entry("a", "0", "0")}));
    EXPECT_TRUE(defaults.at("transition_width_m").is_integer());
    EXPECT_EQ(defaults.at("transition_width_m"), Json(100));
    EXPECT_TRUE(defaults.at("steep_slope_degrees").is_integer());
    EXPECT_EQ(defaults.at("steep_slope_degrees"), Json(45));

    Json written = load(layout(2, {entry("a", "0", "0")}, R"(, "transition_width_m": 64.0, "steep_slope_degrees": 30.5)"));
    EXPECT_TRUE(written.at("transition_width_m").is_real());
    EXPECT_EQ(written.at("transition_width_m"), Json(64.0));
    EXPECT_EQ(written.at("steep_slope_degrees"), Json(30.5));
}

// Leaving the policy out means preserve in version 1, which may not carry that member, as well as
// in version 2. A normalize policy comes back with its target, even when the target is zero.
TEST_F(Layout, PolicyDefaultsToPreserve) {
    const Json preserve = JsonObject{{"mode", "preserve"}};
    EXPECT_EQ(sea_level_policy(load(layout(1, {entry("a", "0", "0")}))), preserve);
    EXPECT_EQ(sea_level_policy(load(layout(2, {entry("a", "0", "0")}))), preserve);
    const Json normalize = JsonObject{{"mode", "normalize"}, {"target_sea_level_m", 0}};
    EXPECT_EQ(sea_level_policy(load(layout(2, {entry("a", "0", "0")},
                                           R"(, "sea_level_policy": {"mode": "normalize", "target_sea_level_m": 0})"))),
              normalize);
}

// The version is judged by number kind as well as value, so 1.0 and true are refused along with 3
// and a missing version. Normalize needs its target, and a misspelt member is refused instead of
// being ignored. The id written as "a\\n" is a JSON escape, so the decoded id ends in a real
// newline, which an end-of-line match in a pattern could let through.
TEST_F(Layout, RefusesByVersionAndSchema) {
    const std::string one = entry("a", "0", "0");
    const std::string versions = "Supported schema versions are 1 and 2";
    // Expected message, or the start of a schema failure's message (label and location).
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"schema_version": 3, "name": "w", "bundles": [)" + one + "]}", versions},
        {R"({"schema_version": 1.0, "name": "w", "bundles": [)" + one + "]}", versions},
        {R"({"schema_version": true, "name": "w", "bundles": [)" + one + "]}", versions},
        {R"({"name": "w", "bundles": [)" + one + "]}", versions},
        {"[1]", "Document must be an object"},
        {layout(1, {one}, R"(, "sea_level_policy": {"mode": "preserve"})"), "layout"},
        {layout(2, {one}, R"(, "sea_level_policy": {"mode": "normalize"})"), "layout"},
        {layout(2, {one}, R"(, "sea_level_policy": {"mode": "raise"})"), "layout"},
        {layout(1, {one}, R"(, "transition_widht_m": 50)"), "layout"},
        {layout(1, {}), "layout.bundles: "},
        {layout(1, {entry("1a", "0", "0")}), "layout.bundles.0.id: "},
        {layout(1, {entry("a:b", "0", "0")}), "layout.bundles.0.id: "},
        {layout(1, {entry("a\\n", "0", "0")}), "layout.bundles.0.id: "},
        {layout(1, {one, entry("b", "-1", "0")}), "layout.bundles.1.row: "},
        {layout(1, {entry("a", "0", "0.5")}), "layout.bundles.0.column: "},
        {R"({"schema_version": 1, "bundles": [)" + one + "]}", "layout"},
    };
    // Expectations that start with "layout" are prefixes, such as "layout.bundles.1.row: ", where
    // 1 is the zero-based index of the entry; the rest are whole messages. No whole message in the
    // table begins with that lower-case word, which keeps the two kinds apart.
    for (const auto& [text, expected] : cases) {
        std::string message = failure(text);
        if (expected.starts_with("layout"))
            EXPECT_TRUE(message.starts_with(expected)) << text << "\n  gave: " << message;
        else
            EXPECT_EQ(message, expected) << text;
    }
}

TEST_F(Layout, SyntaxFailuresNameTheFile) {
    // The key is repeated with the same value, so the refusal cannot depend on the two values
    // differing.
    LayoutFile file(R"({"schema_version": 1, "schema_version": 1})");
    try {
        load_layout(file.path());
        FAIL() << "a duplicate key passed";
    } catch (const CompilerError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with(file.path().string())) << error.what();
    }
}

}  // namespace
}  // namespace veldrane::compiler
