/*
 * Exercises path checking in two stages. The text stage splits a JSON value into components or
 * refuses it with a quoted message, and the quoting itself has its own table. The file-system
 * stage joins a reference to a package root and inspects the links on the way, so its tests build
 * a small package beside an outside directory. Refusals are CompilerErrors turned into strings by
 * small helpers, while file-system errors stay exceptions of their own type.
 */
#include "contracts/safe_path.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "contracts/error.hpp"
#include "support/scratch_directory.hpp"

namespace veldrane::contracts {
namespace {

namespace fs = std::filesystem;

// Turns either outcome into text, so one table can compare messages. An exception of another type
// passes through and fails the test.
std::string refusal(const Json& value) {
    try {
        safe_relative(value);
    } catch (const CompilerError& error) {
        return error.what();
    }
    return "(accepted)";
}

TEST(SafeRelative, SplitsPlainRelativePaths) {
    // Components are refused when they equal "." or "..", not when they merely start with dots:
    // "...", "..x" and ".hidden.json" are ordinary names.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"terrain/map-0-0.json", {"terrain", "map-0-0.json"}},
        {"runtime.json", {"runtime.json"}},
        {".hidden.json", {".hidden.json"}},
        {"...", {"..."}},
        {"a b/\xc3\xa9t\xc3\xa9/..x", {"a b", "\xc3\xa9t\xc3\xa9", "..x"}},
    };
    for (const auto& [value, components] : cases) EXPECT_EQ(safe_relative(value), components) << value;
}

TEST(SafeRelative, RefusesEverythingElseWithTheQuotedValue) {
    // The string with a zero byte is built with an explicit length, because a plain literal would
    // end at that byte and test just "a". The number and the null show that values of other kinds
    // get the same refusal, printed without quotes.
    const std::vector<std::pair<Json, std::string>> cases = {
        {"", "Unsafe relative path: ''"},
        {"./a", "Unsafe relative path: './a'"},
        {"a/./b", "Unsafe relative path: 'a/./b'"},
        {"a/../b", "Unsafe relative path: 'a/../b'"},
        {"..", "Unsafe relative path: '..'"},
        {".", "Unsafe relative path: '.'"},
        {"a//b", "Unsafe relative path: 'a//b'"},
        {"a/", "Unsafe relative path: 'a/'"},
        {"/a", "Unsafe relative path: '/a'"},
        {"C:/x", "Unsafe relative path: 'C:/x'"},
        {"a:b", "Unsafe relative path: 'a:b'"},
        {"dir\\file.json", "Unsafe relative path: 'dir\\\\file.json'"},
        {std::string("a\0b", 3), "Unsafe relative path: 'a\\x00b'"},
        {"it's/../x", "Unsafe relative path: \"it's/../x\""},
        {"line\n/", "Unsafe relative path: 'line\\n/'"},
        {3, "Unsafe relative path: 3"},
        {nullptr, "Unsafe relative path: null"},
    };
    for (const auto& [value, message] : cases) EXPECT_EQ(refusal(value), message);
}

TEST(QuotedForm, EscapesWhatWouldNotPrint) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "''"},
        {"a\\b", "'a\\\\b'"},
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"a'b\"c", "'a\\'b\"c'"},
        {std::string(1, '\0'), "'\\x00'"},
        {"\t\n\r\x1f\x7f", "'\\t\\n\\r\\x1f\\x7f'"},
        {"a b", "'a b'"},
        {"\xc2\xa0", "'\\xa0'"},                   // no-break space
        {"\xc2\x85", "'\\x85'"},                   // a C1 control
        {"\xc2\xad", "'\\xad'"},                   // soft hyphen, a format character
        {"\xe2\x80\xa8", "'\\u2028'"},             // line separator
        {"\xe2\x80\x83", "'\\u2003'"},             // em space
        {"\xef\xbf\xbf", "'\\uffff'"},             // a non-character
        {"\xee\x80\x80", "'\\ue000'"},             // private use
        {"\xf3\xa0\x80\x81", "'\\U000e0001'"},     // language tag
        {"\xc3\xa9t\xc3\xa9", "'\xc3\xa9t\xc3\xa9'"},
        {"\xe5\x9c\xb0\xe5\x9b\xb3", "'\xe5\x9c\xb0\xe5\x9b\xb3'"},
        {"\xf0\x9f\x97\xba", "'\xf0\x9f\x97\xba'"},  // a printable emoji above the basic plane
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(quoted_form(text), quoted) << quoted;
}

void touch(const fs::path& path) {
    // The parents come first because an ofstream creates a file but no directories.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "{}\n";
}

std::string package_refusal(const fs::path& root, const std::string& value) {
    try {
        package_path(root, value);
    } catch (const CompilerError& error) {
        return error.what();
    }
    return "(accepted)";
}

class PackagePath : public ::testing::Test {
protected:
    void SetUp() override {
        touch(package / "world.json");
        touch(package / "terrain" / "map-0-0.json");
        touch(scratch.path() / "outside" / "map-0-0.json");
    }
    test_support::ScratchDirectory scratch;
    // Members are initialised in declaration order, so scratch must stay declared above package,
    // whose initialiser reads its path.
    fs::path package = scratch.path() / "pkg";
};

TEST_F(PackagePath, ReturnsTheJoinedPathUnresolved) {
    EXPECT_EQ(package_path(package, "terrain/map-0-0.json"), package / "terrain" / "map-0-0.json");
    // A missing file passes: the caller's read reports it.
    EXPECT_EQ(package_path(package, "terrain/missing/x.json"), package / "terrain" / "missing" / "x.json");
    // This path would lead back into the package, yet it is refused with the text stage's message:
    // a ".." component is rejected whatever it resolves to.
    EXPECT_EQ(package_refusal(package, "../pkg/world.json"), "Unsafe relative path: '../pkg/world.json'");
}

TEST_F(PackagePath, RefusesLinksInsideAndEscapesOutside) {
    fs::create_directory_symlink(package / "terrain", package / "linked");
    fs::create_directory_symlink(scratch.path() / "outside", package / "away");
    fs::create_directory_symlink(scratch.path() / "nowhere", package / "dangling");
    fs::create_symlink(package / "world.json", package / "terrain" / "alias.json");
    fs::create_symlink(scratch.path() / "outside" / "map-0-0.json", package / "terrain" / "leak.json");
    // The link's target decides the message. Links to a place inside the package are reported as
    // symlinks, links to a place outside as escapes. "dangling" points outside at a name that does
    // not exist and still counts as an escape.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"linked/map-0-0.json", "Package reference uses a symlink: linked/map-0-0.json"},
        {"terrain/alias.json", "Package reference uses a symlink: terrain/alias.json"},
        {"away/map-0-0.json", "Package reference escapes output: away/map-0-0.json"},
        {"terrain/leak.json", "Package reference escapes output: terrain/leak.json"},
        {"dangling/x.json", "Package reference escapes output: dangling/x.json"},
    };
    for (const auto& [value, message] : cases) EXPECT_EQ(package_refusal(package, value), message);
}

TEST_F(PackagePath, AcceptsARootReachedThroughALink) {
    const fs::path alias = scratch.path() / "alias";
    fs::create_directory_symlink(package, alias);
    EXPECT_EQ(package_path(alias, "terrain/map-0-0.json"), alias / "terrain" / "map-0-0.json");
    // The returned path keeps "alias/.." as the caller wrote it, although the links have to be
    // resolved to see that the root is the package.
    EXPECT_EQ(package_path(alias / ".." / "pkg", "world.json"), alias / ".." / "pkg" / "world.json");
}

TEST_F(PackagePath, ComparesWholeComponents) {
    // "pkg2" starts with the text "pkg", so a comparison of path strings by prefix would take the
    // sibling for a part of the package.
    touch(scratch.path() / "pkg2" / "x.json");
    fs::create_directory_symlink(scratch.path() / "pkg2", package / "sibling");
    EXPECT_EQ(package_refusal(package, "sibling/x.json"), "Package reference escapes output: sibling/x.json");
}

TEST_F(PackagePath, EndsALoopOfLinksWithAnError) {
    // Each link names the other, so resolution never reaches a real file. The result is a
    // file-system error, not one of the package refusals.
    fs::create_symlink(package / "loop-b", package / "loop-a");
    fs::create_symlink(package / "loop-a", package / "loop-b");
    EXPECT_THROW(package_path(package, "loop-a/x.json"), fs::filesystem_error);
}

TEST_F(PackagePath, PassesOtherFileSystemErrorsThrough) {
    // "world.json" is a regular file and cannot have children. That differs from a name that does
    // not exist, which the first test of this fixture shows passing.
    EXPECT_THROW(package_path(package, "world.json/x.json"), fs::filesystem_error);
}

}  // namespace
}  // namespace veldrane::contracts
