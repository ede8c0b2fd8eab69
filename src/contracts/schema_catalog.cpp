// The schema catalogue: resource files read and decoded once, each definition wrapped
// with its sibling definitions, every schema checked against the draft 2020-12
// meta-schema before it is compiled, and one prepared validator kept per name.
#include "contracts/schema_catalog.hpp"

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/schema/registry.hpp"
#include "contracts/schema/validator.hpp"

namespace veldrane::contracts {

namespace {

// Keeps the state behind schema lookup in one process-wide object and fills it on demand. A
// request for a validator goes from the name to the cached file, then through the meta-schema
// check to compilation, and the finished validator is stored under the full name. The registry and
// the meta-schema validator are built on first use and shared by later requests. Changing the
// directory drops everything derived from the old one, while the read counter runs on. Document
// faults are reported as CompilerError, schema faults as std::logic_error.
struct Catalogue {
    std::optional<std::filesystem::path> directory;
    std::unique_ptr<SchemaRegistry> registry;
    std::unique_ptr<SchemaValidator> meta_schema;
    std::map<std::string, Json, std::less<>> files;
    std::map<std::string, std::unique_ptr<SchemaValidator>, std::less<>> validators;
    std::size_t reads = 0;
};

Catalogue& catalogue() {
    static Catalogue instance;
    return instance;
}

const SchemaRegistry& registry() {
    Catalogue& c = catalogue();
    if (!c.registry) {
        // Filled in a local first and stored only when complete, so an exception here leaves no
        // half-filled registry for the next call to find.
        auto registry = std::make_unique<SchemaRegistry>();
        add_draft_2020_12(*registry, schema_directory() / "meta");
        c.registry = std::move(registry);
    }
    return *c.registry;
}

const SchemaValidator& meta_schema() {
    Catalogue& c = catalogue();
    if (!c.meta_schema) {
        std::shared_ptr<const Json> document = registry().find(DRAFT_2020_12_SCHEMA);
        c.meta_schema = std::make_unique<SchemaValidator>(*document, registry(), DRAFT_2020_12_SCHEMA);
    }
    return *c.meta_schema;
}

// Cached by file name without the definition, so two definitions of one file share a single read.
// The returned reference survives later insertions because std::map does not move its elements.
const Json& resource_file(std::string_view file, std::string_view schema_name) {
    Catalogue& c = catalogue();
    if (auto it = c.files.find(file); it != c.files.end()) return it->second;
    std::string bytes = read_file(schema_directory() / file);
    // Counted before decoding: a file that fails to decode is not cached, and a second attempt
    // reads and counts it again.
    ++c.reads;
    Json document = decode_json(bytes, schema_name);
    return c.files.emplace(std::string(file), std::move(document)).first->second;
}

// A resource's member that a definition needs; its absence is a fault of the installation.
const Json& resource_member(const Json& resource, std::string_view key, std::string_view schema_name) {
    const Json* value = resource.is_object() ? resource.find(key) : nullptr;
    if (value == nullptr)
        throw std::logic_error("Schema resource " + std::string(schema_name) + " has no " + std::string(key));
    return *value;
}

}  // namespace

std::filesystem::path schema_directory() {
    const Catalogue& c = catalogue();
    // Evaluated on each call, and the installation root is consulted only when no directory is
    // set.
    return c.directory ? *c.directory : install_root() / "schemas";
}

void set_schema_directory(const std::filesystem::path& directory) {
    Catalogue& c = catalogue();
    c.directory = directory;
    c.validators.clear();
    c.files.clear();
    c.meta_schema.reset();
    c.registry.reset();
}

std::size_t schema_resource_reads() { return catalogue().reads; }

// Returns the cached validator or builds one. The entry is added last, so a name whose schema
// fails any step is tried afresh next time.
const SchemaValidator& validator(std::string_view schema_name) {
    Catalogue& c = catalogue();
    if (auto it = c.validators.find(schema_name); it != c.validators.end()) return *it->second;

    // "source-v1.schema.json#metadata" splits into the file and "metadata", which becomes the
    // reference "#/$defs/metadata". Without "#", substr with npos keeps the whole name as the
    // file.
    std::size_t hash = schema_name.find('#');
    std::string_view file = schema_name.substr(0, hash);
    std::string_view definition = hash == std::string_view::npos ? std::string_view() : schema_name.substr(hash + 1);
    const Json& resource = resource_file(file, schema_name);
    Json schema = resource;
    if (hash != std::string_view::npos) {
        // The definition is checked in the context of all its siblings, so references
        // between definitions resolve within the file.
        schema = Json(JsonObject{
            {"$schema", resource_member(resource, "$schema", schema_name)},
            {"$defs", resource_member(resource, "$defs", schema_name)},
            {"$ref", Json("#/$defs/" + std::string(definition))},
        });
    }
    // Checked before compiling, so a malformed schema is reported with the location of its first
    // error in the schema itself.
    if (auto error = meta_schema().first_error(schema)) {
        std::string location = location_text(error->location);
        throw std::logic_error("Schema " + std::string(schema_name) + " is not a valid draft 2020-12 schema: " +
                               (location.empty() ? "" : location + ": ") + error->message);
    }
    auto prepared = std::make_unique<SchemaValidator>(schema, registry(), schema_name);
    return *c.validators.emplace(std::string(schema_name), std::move(prepared)).first->second;
}

// An error at the root has an empty location and gets no dot: label "layout" gives "layout: ...",
// while one inside gives "layout.bundles.3.row: ...".
void validate_schema(const Json& document, std::string_view schema_name, std::string_view label) {
    std::optional<SchemaError> error = validator(schema_name).first_error(document);
    if (!error) return;
    std::string location = location_text(error->location);
    if (location.empty()) throw CompilerError(std::string(label) + ": " + error->message);
    throw CompilerError(std::string(label) + "." + location + ": " + error->message);
}

int schema_version(const Json& document) {
    require(document.is_object(), "Document must be an object");
    const Json* version = document.find("schema_version");
    // The order matters: presence and kind are tested before the integer is read. The range test
    // also makes the later cast to int lossless.
    require(version != nullptr && version->is_integer() && (version->as_integer() == 1 || version->as_integer() == 2),
            "Supported schema versions are 1 and 2");
    return static_cast<int>(version->as_integer());
}

}  // namespace veldrane::contracts
