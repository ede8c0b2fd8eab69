// Preparing a schema (index, compile, finish) and running it over a document.
#include "contracts/schema/validator.hpp"

#include <algorithm>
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

bool SchemaValidator::is_valid(const Json& document) const {
    schema::Eval eval;
    eval.track_scope = compiled_->uses_dynamic_scope;
    eval.hop_limit = compiled_->nodes.size() + 1;
    return compiled_->root->validate(document, eval, nullptr);
}

std::optional<SchemaError> SchemaValidator::first_error(const Json& document) const {
    SchemaError error;
    schema::Eval eval;
    eval.error = &error;
    eval.track_scope = compiled_->uses_dynamic_scope;
    eval.hop_limit = compiled_->nodes.size() + 1;
    if (compiled_->root->validate(document, eval, nullptr)) return std::nullopt;
    // Steps were added while unwinding, innermost first.
    std::reverse(error.location.begin(), error.location.end());
    return error;
}

}  // namespace veldrane::contracts
