// The schema engine on its own: first-error messages and locations, numbers compared by
// value, references and their faults, and the meta-schema resources.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "contracts/json_reader.hpp"
#include "contracts/schema/registry.hpp"
#include "contracts/schema/validator.hpp"

namespace veldrane::contracts {
namespace {

namespace fs = std::filesystem;

const fs::path META_DIRECTORY = fs::path(VELDRANE_SOURCE_DIR) / "schemas" / "meta";

Json parse(std::string_view text) { return decode_json(text, "test"); }

// Shared by the tests as a constant; a test that needs further resources adds them to a copy.
const SchemaRegistry& meta_registry() {
    static const SchemaRegistry registry = [] {
        SchemaRegistry r;
        add_draft_2020_12(r, META_DIRECTORY);
        return r;
    }();
    return registry;
}

// "location: message", or "valid".
std::string outcome(std::string_view schema, std::string_view document) {
    // Runs a document through both entry points and expects them to agree, so each table row
    // checks is_valid as well as the message. Errors at the root have an empty location, and their
    // text therefore starts with ": ".
    SchemaValidator validator(parse(schema), meta_registry(), "test schema");
    auto error = validator.first_error(parse(document));
    EXPECT_EQ(validator.is_valid(parse(document)), !error.has_value());
    if (!error) return "valid";
    return location_text(error->location) + ": " + error->message;
}

// The expected text has the form that outcome returns.
struct Case {
    const char* schema;
    const char* document;
    const char* expected;
};

TEST(SchemaEngine, FirstErrorNamesRuleValueAndLocation) {
    // The wording depends on the limit and on neighbouring keywords. minItems 1 says "non-empty"
    // while minItems 2 says "too short", and refused additional properties are described by the
    // regexes once patternProperties is present. Long values are cut: of eight items six are
    // shown, followed by "... 2 more". For multipleOf, 0.00751 / 0.0001 is 75.1, so it is refused.
    const Case cases[] = {
        {R"({"minimum": 0})", "-1", ": -1 is less than the minimum of 0"},
        {R"({"exclusiveMaximum": 2.5})", "2.5", ": 2.5 is greater than or equal to the maximum of 2.5"},
        {R"({"required": ["column", "row"]})", R"({"column": 1})", ": 'row' is a required property"},
        {R"({"type": "integer"})", R"("x")", ": 'x' is not of type 'integer'"},
        {R"({"type": ["integer", "null"]})", "1.5", ": 1.5 is not of type 'integer', 'null'"},
        {R"({"enum": [1, 2]})", "3", ": 3 is not one of [1, 2]"},
        {R"({"const": "it's"})", R"("its")", R"(: "it's" was expected)"},
        {R"({"properties": {"a": {}}, "additionalProperties": false})", R"({"a": 1, "z": 2})",
         ": Additional properties are not allowed ('z' was unexpected)"},
        {R"({"patternProperties": {"^x": {}}, "additionalProperties": false})", R"({"y": 1, "z": 2})",
         ": 'y', 'z' do not match any of the regexes: '^x'"},
        {R"({"minItems": 1})", "[]", ": [] should be non-empty"},
        {R"({"minItems": 2})", "[1]", ": [1] is too short"},
        {R"({"maxItems": 2})", "[1, 2, 3, 4, 5, 6, 7, 8]", ": [1, 2, 3, 4, 5, 6, ... 2 more] is too long"},
        {R"({"pattern": "^[a-z]$"})", R"("abc")", ": 'abc' does not match '^[a-z]$'"},
        {R"({"multipleOf": 0.0001})", "0.00751", ": 0.00751 is not a multiple of 0.0001"},
        {R"({"uniqueItems": true})", "[1, 1.0]", ": [1, 1.0] has non-unique elements"},
        {R"({"dependentRequired": {"a": ["b"]}})", R"({"a": 1})", ": 'b' is a dependency of 'a'"},
        {R"({"not": {"type": "string"}})", R"("s")", ": 's' should not be valid under {'type': 'string'}"},
        {R"({"anyOf": [{"type": "string"}, {"minimum": 2}]})", "1",
         ": 1 is not valid under any of the given schemas"},
        {R"({"contains": {"type": "string"}, "minContains": 2})", R"(["a", 1])",
         ": Too few items match the given schema (expected at least 2 but only 1 matched)"},
        {R"({"unevaluatedProperties": false, "allOf": [{"properties": {"a": true}}]})", R"({"a": 1, "b": 2})",
         ": Unevaluated properties are not allowed ('b' was unexpected)"},
        {R"({"prefixItems": [{}], "items": false})", "[1, 2, 3]",
         ": Expected at most 1 item but found 2 extra: [2, 3]"},
        // Failures below applicators carry the path down to the failing value.
        {R"({"properties": {"bundles": {"items": {"properties": {"row": {"type": "integer"}}}}}})",
         R"({"bundles": [{}, {}, {}, {"row": "x"}]})", "bundles.3.row: 'x' is not of type 'integer'"},
        {R"({"properties": {"a": false}})", R"({"a": [true, null]})", "a: False schema does not allow [true, null]"},
        {R"({"items": {"items": {"type": "number"}}})", R"([[1.5], [2, "x"]])", "1.1: 'x' is not of type 'number'"},
        {R"({"$defs": {"n": {"maximum": 3}}, "additionalProperties": {"$ref": "#/$defs/n"}})", R"({"k": 4})",
         "k: 4 is greater than the maximum of 3"},
    };
    // The schema and document are printed on a mismatch, since rows of the table have no names.
    for (const auto& c : cases) EXPECT_EQ(outcome(c.schema, c.document), c.expected) << c.schema << " " << c.document;
}

// Equality ignores how a number is written, at any depth of arrays and objects, but keeps kinds
// apart: 1 equals 1.0, while 1, true, "1" and [1] are four different items.
TEST(SchemaEngine, NumbersCompareByValue) {
    // Several rows fail under plain double arithmetic. 2^53 + 1 would round down to the bound and
    // pass; 0.3 / 0.1 gives slightly less than 3; 1e308 / 0.5 overflows to infinity. The large
    // negative integer is exactly -7 * 1317624576693539401. Lengths count code points: the string
    // in the maxLength row is 2 long although it takes 6 bytes in UTF-8 and 3 units in UTF-16.
    const Case cases[] = {
        {R"({"type": "integer"})", "1.0", "valid"},
        {R"({"const": 1})", "1.0", "valid"},
        {R"({"enum": [[1.0, {"a": 2}]]})", R"([1, {"a": 2.0}])", "valid"},
        {R"({"uniqueItems": true})", R"([1, true, "1", [1], {"a": 1}])", "valid"},
        {R"({"uniqueItems": true})", R"([{"a": 1, "b": 2}, {"b": 2.0, "a": 1}])",
         ": [{'a': 1, 'b': 2}, {'b': 2.0, 'a': 1}] has non-unique elements"},
        // 2^53 + 1 is exact as an integer and must not be rounded onto the bound.
        {R"({"maximum": 9007199254740992.0})", "9007199254740993",
         ": 9007199254740993 is greater than the maximum of 9007199254740992.0"},
        {R"({"multipleOf": 0.0001})", "0.0075", "valid"},
        {R"({"multipleOf": 0.1})", "0.3", "valid"},
        {R"({"multipleOf": 0.5})", "1e308", "valid"},
        {R"({"multipleOf": 1.5})", "35", ": 35 is not a multiple of 1.5"},
        {R"({"multipleOf": 7})", "-9223372036854775807", "valid"},
        {R"({"maxLength": 2})", R"("\u00e9\ud83d\udc32")", "valid"},
        {R"({"minLength": 3})", R"("\u00e9\u00e9")", ": 'éé' is too short"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.schema, c.document), c.expected) << c.schema << " " << c.document;
}

TEST(SchemaEngine, FormatIsOnlyAnAnnotation) {
    // The text is clearly no address, yet the keyword alone must not refuse it.
    EXPECT_EQ(outcome(R"({"format": "ipv4"})", R"("not an address")"), "valid");
}

TEST(SchemaEngine, FaultsOfTheSchemaFailWhenPreparedNamingIt) {
    // Covers references with no target, an unknown "$schema", a pattern the regex engine must
    // reject and keywords with values of the wrong type. Inside the raw string the JSON text has
    // two backslashes, so the pattern itself is \a.
    for (const char* schema : {R"({"$ref": "#/$defs/missing"})", R"({"$ref": "other.json"})",
                               R"({"$ref": "#nowhere"})", R"({"$schema": "https://example.com/unknown"})",
                               R"({"pattern": "\\a"})", R"({"minLength": "two"})", R"({"items": 5})"}) {
        try {
            // No document is involved, so the error has to come from the constructor. A fault
            // found during validation would depend on the document reaching the broken part.
            SchemaValidator(parse(schema), meta_registry(), "layout-v9.schema.json");
            ADD_FAILURE() << schema << " was prepared";
        } catch (const std::logic_error& error) {
            // The name passed as the third argument must appear in the message, or a reader could
            // not tell which schema is broken.
            EXPECT_NE(std::string(error.what()).find("layout-v9.schema.json"), std::string::npos) << error.what();
        }
    }
}

TEST(SchemaEngine, ReferencesReachRegisteredResourcesOnly) {
    // A copy, so the extra resource does not reach other tests through the shared registry.
    SchemaRegistry registry = meta_registry();
    registry.add("https://example.com/schemas/row.json", parse(R"({"type": "integer", "minimum": 0})"));
    // The relative "row.json" is resolved against the schema's own "$id": it replaces the last
    // segment, "layout.json", and gives the address registered above.
    SchemaValidator validator(parse(R"({"$id": "https://example.com/schemas/layout.json",
                                        "properties": {"row": {"$ref": "row.json"}}})"),
                              registry, "layout");
    EXPECT_TRUE(validator.is_valid(parse(R"({"row": 3})")));
    EXPECT_EQ(validator.first_error(parse(R"({"row": -3})"))->message, "-3 is less than the minimum of 0");
}

TEST(SchemaEngine, ReferenceCyclesOnOneInstanceAreRefusedWhenPrepared) {
    // In each schema the way back to the start uses keywords that apply to the same value, so no
    // step gets closer to the end of the document. They are refused even where a particular
    // document would avoid the loop, as with "dependentSchemas" and an object that has no "a".
    const char* cycles[] = {
        // The root's reference names the root again through its own "$id".
        R"({"$id": "https://example.com/root.json", "$ref": "https://example.com/root.json"})",
        R"({"$id": "https://example.com/a.json", "allOf": [{"$ref": "a.json"}]})",
        R"({"$defs": {"a": {"$ref": "#/$defs/b"}, "b": {"$ref": "#/$defs/a"}}, "$ref": "#/$defs/a"})",
        R"({"anyOf": [{"type": "string"}, {"$ref": "#"}]})",
        R"({"not": {"$ref": "#"}})",
        R"({"if": {"$ref": "#"}})",
        R"({"if": true, "then": {"$ref": "#"}})",
        R"({"dependentSchemas": {"a": {"$ref": "#"}}})",
        R"({"$dynamicAnchor": "m", "oneOf": [{"$dynamicRef": "#m"}]})",
    };
    for (const char* schema : cycles) {
        try {
            SchemaValidator(parse(schema), meta_registry(), "loop");
            ADD_FAILURE() << schema << " was prepared";
        } catch (const std::logic_error& error) {
            // The start and end of the message are fixed here; the part between them is left open.
            EXPECT_TRUE(std::string_view(error.what()).starts_with("Schema loop: references apply "))
                << error.what();
            EXPECT_TRUE(std::string_view(error.what()).ends_with(" to the same instance again without end"))
                << error.what();
        }
    }
    // Recursion that moves into members, items or keys ends with the document.
    const Case recursive[] = {
        {R"({"type": "object", "properties": {"next": {"$ref": "#"}}})", R"({"next": {"next": {"next": 1}}})",
         "next.next.next: 1 is not of type 'object'"},
        {R"({"items": {"$ref": "#"}, "type": ["array", "integer"]})", R"([[1, [2, []]], "x"])",
         "1: 'x' is not of type 'array', 'integer'"},
        {R"({"propertyNames": {"$ref": "#"}, "maxLength": 1})", R"({"a": 1, "bc": 2})", ": 'bc' is too long"},
    };
    // In these rows each step back to the root schema moves to a smaller value, so evaluation
    // ends. In the last row the object is not a string and passes maxLength, but its key "bc" is
    // checked as a string of length 2. A key has no location of its own, so the error is reported
    // at the object.
    for (const auto& c : recursive) EXPECT_EQ(outcome(c.schema, c.document), c.expected) << c.schema;
}

// Definitions d0 .. d{levels-1}, each applying the next twice, the last a plain type test.
Json fan_out_schema(int levels, const char* applicator) {
    // The schema grows linearly with levels while the work doubles at each one. With 4 levels, d0
    // applies d1 twice, d1 applies d2 twice and d2 applies d3 twice, so d3 is reached 2^3 = 8
    // times. With 26 levels the last definition would be reached 2^25 = 33554432 times.
    JsonObject definitions;
    for (int i = 0; i < levels; ++i) {
        // A null marks the last level, which has nothing to refer to and becomes the type test.
        Json next = i + 1 < levels ? Json("#/$defs/d" + std::to_string(i + 1)) : Json();
        if (next.is_null()) {
            definitions.set("d" + std::to_string(i), parse(R"({"type": "integer"})"));
            continue;
        }
        JsonObject ref;
        ref.set("$ref", next);
        definitions.set("d" + std::to_string(i), Json(JsonObject{{applicator, Json(JsonArray{Json(ref), Json(ref)})}}));
    }
    return Json(JsonObject{{"$defs", Json(std::move(definitions))}, {"$ref", Json("#/$defs/d0")}});
}

TEST(SchemaEngine, ExponentialReferenceFanOutEndsWithAClearError) {
    // Used to show that the fan-out schemas are well formed, so the later error can be put down to
    // the amount of work.
    SchemaValidator meta(*meta_registry().find(DRAFT_2020_12_SCHEMA), meta_registry(), "meta-schema");
    // Each applicator with an instance that makes it try both branches at every level.
    const std::pair<const char*, const char*> cases[] = {{"allOf", "1"}, {"anyOf", "\"x\""}, {"oneOf", "1"}};
    // allOf needs both branches because the first one succeeds on 1. anyOf goes on to the second
    // because "x" fails the first. oneOf must look at both to count the matches. An instance that
    // let a branch be skipped would make the work linear and never reach the limit.
    for (const auto& [applicator, instance] : cases) {
        Json schema = fan_out_schema(26, applicator);
        EXPECT_FALSE(meta.first_error(schema).has_value()) << applicator;
        SchemaValidator validator(schema, meta_registry(), "fan-out");
        auto error = validator.first_error(parse(instance));
        ASSERT_TRUE(error.has_value()) << applicator;
        // The limit concerns the whole evaluation, so the error names the root and not the value
        // being looked at when it stopped.
        EXPECT_TRUE(error->location.empty());
        EXPECT_TRUE(error->message.starts_with("Schema evaluation exceeds ")) << error->message;
        EXPECT_FALSE(validator.is_valid(parse(instance)));
        // "not" cannot turn an unfinished evaluation into a success.
        Json negated = schema;
        // Moves the same chain from "$ref" to "not". If stopping early were treated as an ordinary
        // mismatch, the negation would turn it into a match and accept the document.
        negated.as_object().erase("$ref");
        negated.as_object().set("not", parse(R"({"$ref": "#/$defs/d0"})"));
        EXPECT_FALSE(SchemaValidator(negated, meta_registry(), "fan-out").is_valid(parse(instance))) << applicator;
    }
    // A shallow fan-out is honest work and validates as usual.
    SchemaValidator shallow(fan_out_schema(4, "allOf"), meta_registry(), "fan-out");
    EXPECT_TRUE(shallow.is_valid(parse("1")));
    // The type error comes up through the nested allOf levels unchanged, with no trace of the
    // limit.
    EXPECT_EQ(shallow.first_error(parse("1.5"))->message, "1.5 is not of type 'integer'");
}

TEST(SchemaEngine, LargeDocumentsKeepTheirBudget) {
    // Many values, each checked through references and alternatives: work in proportion to
    // the document, which the step limit grows with.
    SchemaValidator validator(parse(R"({"$defs": {"point": {"anyOf": [{"$ref": "#/$defs/pair"}, {"type": "null"}]},
                                                  "pair": {"type": "array", "items": {"$ref": "#/$defs/number"}},
                                                  "number": {"allOf": [{"type": "number"}, {"minimum": -1e9}]}},
                                        "type": "array", "items": {"$ref": "#/$defs/point"}})"),
                              meta_registry(), "points");
    JsonArray points;
    // Each seventh item is null and needs the second branch of the anyOf; the others are pairs
    // such as [1, 0.5], whose numbers go through two more references. This gives 20000 items with
    // several steps each.
    for (int i = 0; i < 20000; ++i) points.push_back(i % 7 == 0 ? Json() : Json(JsonArray{Json(i), Json(0.5 * i)}));
    Json document(std::move(points));
    EXPECT_TRUE(validator.is_valid(document));
    // Index 19999 is 7 * 2857, so this replaces a null. The new item is an array holding a string
    // and thus fits neither branch. Being last, it is found only after the 19999 valid items
    // before it, still within the limit.
    document.as_array().back() = Json(JsonArray{Json("x")});
    EXPECT_EQ(validator.first_error(document)->message, "['x'] is not valid under any of the given schemas");
}

TEST(SchemaEngine, PatternsPastTheMatchingLimitsRefuseTheDocument) {
    // Catastrophic backtracking: every split of the a's is tried before the "!" fails it.
    const std::string text = "\"" + std::string(40, 'a') + "!\"";
    // Each "a" can be matched by either alternative, so the number of ways to match 40 of them
    // grows exponentially, and the "!" makes every way fail. The three cases reach the pattern
    // directly, under a negation and through a member name.
    const std::pair<const char*, std::string> cases[] = {
        {R"({"pattern": "^(a|a?)+$"})", text},
        {R"({"not": {"pattern": "^(a|a?)+$"}})", text},
        {R"({"patternProperties": {"^(a|a?)+$": true}})", "{" + text + ": 1}"},
    };
    for (const auto& [schema, document] : cases) {
        // Construction has to succeed: the pattern is valid, and its cost shows only when it is
        // matched against this text.
        SchemaValidator validator(parse(schema), meta_registry(), "pattern");
        auto error = validator.first_error(parse(document));
        ASSERT_TRUE(error.has_value()) << schema;
        EXPECT_TRUE(error->location.empty());
        EXPECT_EQ(error->message,
                  "Pattern '^(a|a?)+$' exceeds the matching limits on 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!'");
        // Matters most for the "not" case, where an unfinished match taken as a plain failure
        // would have made the document valid.
        EXPECT_FALSE(validator.is_valid(parse(document)));
    }
}

TEST(SchemaEngine, MetaSchemaRejectsMalformedSchemas) {
    SchemaValidator meta(*meta_registry().find(DRAFT_2020_12_SCHEMA), meta_registry(), "meta-schema");
    // The schema member stays empty because each document here is itself a schema, checked against
    // the meta-schema. The nested rows show that subschemas inside "properties" and "$defs" are
    // checked as strictly as the root, with the path to the bad keyword in the location.
    const Case cases[] = {
        {"", R"({"type": "whole"})", "type: 'whole' is not valid under any of the given schemas"},
        {"", R"({"minLength": -1})", "minLength: -1 is less than the minimum of 0"},
        // Nested schemas are checked through the dynamic "meta" anchor.
        {"", R"({"properties": {"a": {"required": "a"}}})", "properties.a.required: 'a' is not of type 'array'"},
        {"", R"({"$defs": {"x": {"items": 5}}})", "$defs.x.items: 5 is not of type 'object', 'boolean'"},
    };
    for (const auto& c : cases) {
        auto error = meta.first_error(parse(c.document));
        ASSERT_TRUE(error.has_value()) << c.document;
        EXPECT_EQ(location_text(error->location) + ": " + error->message, c.expected);
    }
    // The meta-schema describes itself, so it must also pass as a document.
    EXPECT_FALSE(meta.first_error(*meta_registry().find(DRAFT_2020_12_SCHEMA)).has_value());
}

TEST(SchemaEngine, MetaSchemaResourcesMatchThePublishedOnes) {
    const fs::path published = fs::path(VELDRANE_TESTDATA_DIR) / "json-schema-meta-2020-12";
    if (!fs::is_directory(published)) GTEST_SKIP() << "published meta-schemas not found at " << published;
    std::size_t compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(published)) {
        if (entry.path().extension() != ".json") continue;
        // The published tree is mirrored below "2020-12", so the relative path finds the
        // counterpart. A resource absent there makes read_json fail and the test with it.
        fs::path ours = META_DIRECTORY / "2020-12" / fs::relative(entry.path(), published);
        // Compares parsed values, so differences in whitespace do not count.
        EXPECT_TRUE(read_json(ours) == read_json(entry.path())) << ours;
        ++compared;
    }
    // The exact count keeps an empty or partial published directory from passing without a
    // comparison.
    EXPECT_EQ(compared, 9u);
}

}  // namespace
}  // namespace veldrane::contracts
