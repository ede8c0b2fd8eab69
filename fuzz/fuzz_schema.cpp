// The schema engine on an arbitrary schema and an arbitrary instance, given as two JSON
// texts separated by the first NUL byte. A schema that the meta-schema accepts is prepared
// (or refused as a schema fault) and the instance validated: nothing may crash or hang, and
// is_valid must agree with first_error.
#include <stdexcept>
#include <string>
#include <string_view>

#include "contracts/error.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/schema/registry.hpp"
#include "contracts/schema/validator.hpp"
#include "harness.hpp"

using namespace veldrane;
using contracts::Json;

namespace {

const contracts::SchemaRegistry& registry() {
    static const contracts::SchemaRegistry instance = [] {
        contracts::SchemaRegistry made;
        contracts::add_draft_2020_12(made, fuzz::schemas_directory() / "meta");
        return made;
    }();
    return instance;
}

const contracts::SchemaValidator& meta_schema() {
    static const contracts::SchemaValidator instance(*registry().find(contracts::DRAFT_2020_12_SCHEMA), registry(),
                                                     contracts::DRAFT_2020_12_SCHEMA);
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytes_of(data, size);
    const std::size_t separator = input.find('\0');
    const std::string_view schema_text = input.substr(0, separator);
    const std::string_view instance_text = separator == std::string_view::npos ? "null" : input.substr(separator + 1);
    Json schema, instance;
    try {
        schema = contracts::decode_json(schema_text, "schema");
        instance = contracts::decode_json(instance_text, "instance");
    } catch (const contracts::CompilerError&) {
        return 0;
    }
    if (meta_schema().first_error(schema)) return 0;

    std::optional<contracts::SchemaValidator> validator;
    try {
        validator.emplace(schema, registry(), "fuzz schema");
    } catch (const std::logic_error& error) {
        // Schema faults that the meta-schema cannot see: references to nothing, patterns
        // outside ECMA-262, reference cycles, and references into values that are no schema
        // (an "examples" item with a type name that does not exist). Each is refused when
        // prepared, naming the schema; nothing of it may surface while validating.
        fuzz::expect(std::string_view(error.what()).starts_with("Schema fuzz schema: "), error.what());
        return 0;
    }
    const std::optional<contracts::SchemaError> error = validator->first_error(instance);
    fuzz::expect(validator->is_valid(instance) == !error.has_value(), "is_valid disagrees with first_error");
    if (error) fuzz::expect(!error->message.empty(), "an error without a message");
    return 0;
}
