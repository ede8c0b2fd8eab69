// Registered schema documents by retrieval URI and by declared identifier.
#include "contracts/schema/registry.hpp"

#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/schema/uri.hpp"

namespace veldrane::contracts {

namespace {

// "http://a/b#" and "http://a/b" name the same resource.
// Resource files under schemas/meta and the identifiers they are published under.
constexpr std::pair<std::string_view, std::string_view> META_SCHEMAS[] = {
    {"2020-12/schema.json", "https://json-schema.org/draft/2020-12/schema"},
    {"2020-12/meta/core.json", "https://json-schema.org/draft/2020-12/meta/core"},
    {"2020-12/meta/applicator.json", "https://json-schema.org/draft/2020-12/meta/applicator"},
    {"2020-12/meta/unevaluated.json", "https://json-schema.org/draft/2020-12/meta/unevaluated"},
    {"2020-12/meta/validation.json", "https://json-schema.org/draft/2020-12/meta/validation"},
    {"2020-12/meta/meta-data.json", "https://json-schema.org/draft/2020-12/meta/meta-data"},
    {"2020-12/meta/format-annotation.json", "https://json-schema.org/draft/2020-12/meta/format-annotation"},
    {"2020-12/meta/format-assertion.json", "https://json-schema.org/draft/2020-12/meta/format-assertion"},
    {"2020-12/meta/content.json", "https://json-schema.org/draft/2020-12/meta/content"},
};

// Removes one trailing "#" and leaves a fragment with text in place. Both add and find pass their
// URIs through here, so the two spellings share one map key.
std::string without_empty_fragment(std::string_view uri) {
    if (uri.ends_with('#')) uri.remove_suffix(1);
    return std::string(uri);
}

}  // namespace

void SchemaRegistry::add(std::string_view uri, Json document) {
    // A single shared copy serves both keys, so a lookup by either one returns the same Json
    // object. SchemaIndex recognises subschemas by address and depends on that.
    auto shared = std::make_shared<const Json>(std::move(document));
    std::string key = without_empty_fragment(uri);
    if (shared->is_object()) {
        if (const Json* id = shared->find("$id"); id && id->is_string()) {
            // The identifier is resolved against the retrieval URI, so "$id" may be a relative
            // reference.
            std::string declared = without_empty_fragment(schema::resolve_uri(key, id->as_string()));
            if (declared != key) documents_[declared] = shared;
        }
    }
    // Assignment replaces an earlier document under the same key, so the last one added wins.
    documents_[key] = shared;
}

// Returns null for an unknown URI. The caller shares ownership, so a document it holds survives a
// later replacement in the registry.
std::shared_ptr<const Json> SchemaRegistry::find(std::string_view uri) const {
    auto it = documents_.find(without_empty_fragment(uri));
    return it == documents_.end() ? nullptr : it->second;
}

void add_draft_2020_12(SchemaRegistry& registry, const std::filesystem::path& meta_directory) {
    // Documents are added one by one, so an exception part way leaves the earlier ones registered.
    for (const auto& [file, uri] : META_SCHEMAS) {
        std::filesystem::path path = meta_directory / file;
        registry.add(uri, decode_json(read_file(path), path.string()));
    }
}

}  // namespace veldrane::contracts
