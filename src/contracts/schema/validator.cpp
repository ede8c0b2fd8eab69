// Preparing a schema (index, compile, finish) and running it over a document.
#include "contracts/schema/validator.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "contracts/schema/compiler.hpp"
#include "contracts/schema/node.hpp"
#include "contracts/schema/schema_index.hpp"

namespace veldrane::contracts {

std::string location_text(const std::vector<SchemaPathStep>& location) {
    std::string text;
    for (const auto& step : location) {
        if (!text.empty()) text += '.';
        if (const auto* key = std::get_if<std::string>(&step))
            text += *key;
        else
            text += std::to_string(std::get<std::size_t>(step));
    }
    return text;
}

SchemaValidator::SchemaValidator(const Json& schema, const SchemaRegistry& registry, std::string_view name)
    : compiled_(std::make_unique<schema::CompiledSchema>()) {
    const std::string prefix = "Schema " + std::string(name) + ": ";
    try {
        schema::SchemaIndex index(registry, std::string(name));
        // Without an "$id", the schema's own references are relative to an empty base.
        schema::Target root = index.add_document(std::make_shared<const Json>(schema), "");
        schema::Compiler compiler(index, *compiled_);
        compiled_->root = compiler.compile(*root.schema, *root.resource);
        compiler.finish();
        compiled_->documents = std::move(index.documents());
        compiled_->resources = std::move(index.resources());
    } catch (const std::logic_error& error) {
        // Keyword values of the wrong kind surface as the value type's own faults.
        if (std::string_view(error.what()).starts_with(prefix)) throw;
        throw std::logic_error(prefix + "malformed keyword value (" + error.what() + ")");
    }
}

SchemaValidator::~SchemaValidator() = default;
SchemaValidator::SchemaValidator(SchemaValidator&&) noexcept = default;
SchemaValidator& SchemaValidator::operator=(SchemaValidator&&) noexcept = default;

namespace schema {

namespace {

// Values of a document, object keys included (propertyNames applies schemas to keys).
std::size_t value_count(const Json& value) {
    std::size_t count = 1;
    if (value.is_array()) {
        for (const Json& item : value.as_array()) count += value_count(item);
    } else if (value.is_object()) {
        for (const auto& member : value.as_object()) count += 1 + value_count(member.value);
    }
    return count;
}

std::size_t saturating_product(std::size_t a, std::size_t b) {
    if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) return std::numeric_limits<std::size_t>::max();
    return a * b;
}

Eval start_evaluation(const CompiledSchema& compiled, const Json& document) {
    Eval eval;
    eval.track_scope = compiled.uses_dynamic_scope;
    eval.document = &document;
    eval.nodes = compiled.nodes.size();
    // Enough for any small document; larger ones count their values once when needed.
    eval.step_limit = saturating_product(eval.nodes, 4 * STEPS_PER_PAIR);
    return eval;
}

}  // namespace

void Eval::raise_limit_or_stop() {
    if (!limit_raised) {
        limit_raised = true;
        step_limit = std::max(step_limit, saturating_product(saturating_product(nodes, value_count(*document)),
                                                             STEPS_PER_PAIR));
        if (steps <= step_limit) return;
    }
    throw EvaluationLimit("Schema evaluation exceeds " + std::to_string(step_limit) + " steps");
}

}  // namespace schema

bool SchemaValidator::is_valid(const Json& document) const {
    schema::Eval eval = schema::start_evaluation(*compiled_, document);
    try {
        return compiled_->root->validate(document, eval, nullptr);
    } catch (const schema::EvaluationLimit&) {
        return false;
    }
}

std::optional<SchemaError> SchemaValidator::first_error(const Json& document) const {
    SchemaError error;
    schema::Eval eval = schema::start_evaluation(*compiled_, document);
    eval.error = &error;
    try {
        if (compiled_->root->validate(document, eval, nullptr)) return std::nullopt;
    } catch (const schema::EvaluationLimit& limit) {
        // Reported for the whole document: where the evaluation happened to be says little.
        return SchemaError{{}, limit.what()};
    }
    // Steps were added while unwinding, innermost first.
    std::reverse(error.location.begin(), error.location.end());
    return error;
}

}  // namespace veldrane::contracts
