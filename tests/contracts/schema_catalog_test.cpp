// The schema catalogue over small resources in a temporary directory: error locations,
// definitions among their siblings, one read per resource, version checks and faults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "contracts/error.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/schema/validator.hpp"
#include "contracts/schema_catalog.hpp"

namespace veldrane::contracts {
namespace {

namespace fs = std::filesystem;

// The label "test" is what decode_json is given as the name of the text.
Json parse(std::string_view text) { return decode_json(text, "test"); }

// Gives each test a directory of its own with two small schemas and points the catalogue at it.
// The directory setting outlives a test, so it has to be put back afterwards or later tests would
// look for schemas in a deleted place.
class SchemaCatalog : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart. Tests within one process
        // share the path, which is why each one removes it at the end.
        directory_ = fs::temp_directory_path() / ("veldrane-schemas-" + std::to_string(::getpid()));
        fs::create_directories(directory_);
        // The schemas below name draft 2020-12 in "$schema", so its meta-schemas are made
        // available under the same directory. remove_all deletes this link without following it,
        // and the source tree stays intact.
        fs::create_directory_symlink(fs::path(VELDRANE_SOURCE_DIR) / "schemas" / "meta", directory_ / "meta");
        write("grid.schema.json", R"({
            "$schema": "https://json-schema.org/draft/2020-12/schema",
            "type": "object",
            "properties": {"bundles": {"type": "array", "items": {
                "type": "object", "properties": {"row": {"type": "integer", "minimum": 0}}}}}})");
        // "entry" refers to "#/$defs/cell", a path from the root of the file. It resolves only if
        // picking one definition keeps the rest of the file in reach.
        write("parts.schema.json", R"({
            "$schema": "https://json-schema.org/draft/2020-12/schema",
            "$defs": {
                "cell": {"type": "integer", "minimum": 0},
                "entry": {"type": "object", "required": ["row"], "properties": {"row": {"$ref": "#/$defs/cell"}}}}})");
        set_schema_directory(directory_);
    }
    void TearDown() override {
        set_schema_directory(fs::path(VELDRANE_SOURCE_DIR) / "schemas");
        fs::remove_all(directory_);
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(directory_ / name) << text; }

    // The message validate_schema raises, or "valid".
    static std::string refusal(std::string_view document, std::string_view schema_name, std::string_view label) {
        // A std::logic_error or file-system error is not caught here and ends the test as a
        // failure, so faults of a schema cannot pass for refusals of a document.
        try {
            validate_schema(parse(document), schema_name, label);
            return "valid";
        } catch (const CompilerError& error) {
            return error.what();
        }
    }

    fs::path directory_;
};

TEST_F(SchemaCatalog, ErrorsNameTheLabelAndTheLocation) {
    // Items 0 and 2 pass because "row" is not required. The reported 3 is the zero-based position
    // among all items, not among those that have a row.
    EXPECT_EQ(refusal(R"({"bundles": [{}, {"row": 0}, {}, {"row": -1}]})", "grid.schema.json", "label"),
              "label.bundles.3.row: -1 is less than the minimum of 0");
    EXPECT_EQ(refusal("[]", "grid.schema.json", "layout"), "layout: [] is not of type 'object'");
    EXPECT_EQ(refusal(R"({"bundles": [{"row": 2}]})", "grid.schema.json", "layout"), "valid");
}

TEST_F(SchemaCatalog, DefinitionsResolveAgainstTheirSiblings) {
    EXPECT_EQ(refusal(R"({"row": -2})", "parts.schema.json#entry", "entry"),
              "entry.row: -2 is less than the minimum of 0");
    EXPECT_EQ(refusal("{}", "parts.schema.json#entry", "entry"), "entry: 'row' is a required property");
    EXPECT_EQ(refusal("5", "parts.schema.json#cell", "cell"), "valid");
}

TEST_F(SchemaCatalog, EachResourceIsReadOnce) {
    // The counter runs on across tests, so the check uses the difference from this starting value.
    std::size_t before = schema_resource_reads();
    const SchemaValidator& first = validator("parts.schema.json#entry");
    // Equal addresses show that the second request returns the same validator object instead of
    // preparing another.
    EXPECT_EQ(&validator("parts.schema.json#entry"), &first);
    // A second definition from the same file, asked for directly and then through validate_schema,
    // must add no read: the expected total is 1 for all four calls.
    validator("parts.schema.json#cell");
    validate_schema(parse("1"), "parts.schema.json#cell", "cell");
    EXPECT_EQ(schema_resource_reads() - before, 1u);
}

TEST_F(SchemaCatalog, BrokenResourcesAreFaultsOfTheInstallation) {
    // The repeated "type" key is a fault of the JSON text, while the negative minItems below is
    // well-formed JSON that breaks the meta-schema. The two end in different exception types.
    write("bad-json.schema.json", R"({"type": "object", "type": "array"})");
    write("bad-schema.schema.json", R"({"$schema": "https://json-schema.org/draft/2020-12/schema", "minItems": -1})");
    try {
        validator("bad-json.schema.json");
        ADD_FAILURE() << "duplicate key accepted";
    } catch (const CompilerError& error) {
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the file name.
        EXPECT_EQ(std::string(error.what()).rfind("bad-json.schema.json: ", 0), 0u) << error.what();
    }
    EXPECT_THROW(validator("bad-schema.schema.json"), std::logic_error);
    EXPECT_THROW(validator("parts.schema.json#missing"), std::logic_error);
    EXPECT_THROW(validator("absent.schema.json"), fs::filesystem_error);
}

TEST(SchemaVersion, AcceptsOnlyTheIntegersOneAndTwo) {
    EXPECT_EQ(schema_version(parse(R"({"schema_version": 1})")), 1);
    EXPECT_EQ(schema_version(parse(R"({"schema_version": 2})")), 2);
    // The check is on the kind of the JSON value as well as its size: 1.0 equals 1 but is refused,
    // and so are true and "1". An absent key gives the same message.
    for (const char* document : {R"({"schema_version": 1.0})", R"({"schema_version": true})", "{}",
                                 R"({"schema_version": "1"})", R"({"schema_version": 3})"}) {
        try {
            schema_version(parse(document));
            ADD_FAILURE() << document << " accepted";
        } catch (const CompilerError& error) {
            EXPECT_STREQ(error.what(), "Supported schema versions are 1 and 2") << document;
        }
    }
    try {
        schema_version(parse("[]"));
        ADD_FAILURE() << "array accepted";
    } catch (const CompilerError& error) {
        EXPECT_STREQ(error.what(), "Document must be an object");
    }
}

}  // namespace
}  // namespace veldrane::contracts
