// A schema prepared once for fast validation: references resolved, patterns compiled,
// keywords turned into a tree of typed nodes. Validation stops at the first error.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "contracts/json.hpp"

namespace veldrane::contracts {

class SchemaRegistry;
namespace schema {
struct CompiledSchema;
}

// One step into a document: an object member's key or an array index.
using SchemaPathStep = std::variant<std::string, std::size_t>;

struct SchemaError {
    std::vector<SchemaPathStep> location;  // outermost first; empty at the root
    std::string message;                   // "-1 is less than the minimum of 0"
};

// The location's steps as text joined with "." ("bundles.3.row").
std::string location_text(const std::vector<SchemaPathStep>& location);

class SchemaValidator {
public:
    // Prepares the schema (draft 2020-12 unless its "$schema" names another registered
    // meta-schema). References resolve within the schema and through the registry; an
    // unknown reference, meta-schema or required vocabulary, a pattern that does not
    // compile, or references that would apply a subschema to one instance without end,
    // is a std::logic_error naming the schema.
    SchemaValidator(const Json& schema, const SchemaRegistry& registry, std::string_view name);
    ~SchemaValidator();
    SchemaValidator(SchemaValidator&&) noexcept;
    SchemaValidator& operator=(SchemaValidator&&) noexcept;

    // Work is bounded: a validation that would need more steps than the schema's
    // subschemas times the document's values allow, or a pattern match past its
    // backtracking limits, ends with the document refused ("Schema evaluation exceeds N
    // steps", "Pattern '...' exceeds the matching limits on '...'", at the root).
    bool is_valid(const Json& document) const;
    // The first error found, or nothing when the document is valid.
    std::optional<SchemaError> first_error(const Json& document) const;

private:
    std::unique_ptr<schema::CompiledSchema> compiled_;
};

}  // namespace veldrane::contracts
