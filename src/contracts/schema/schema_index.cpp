// Walking schema documents along the keywords that hold subschemas, so that an "$id" or an
// anchor inside an unknown keyword or an enum value is never taken for an identifier.
#include "contracts/schema/schema_index.hpp"

#include <stdexcept>

#include "contracts/schema/uri.hpp"

namespace veldrane::contracts::schema {

namespace {

// The values are walked whatever their kind. An array under "items" is therefore recorded as a
// position, but its elements are not walked.
constexpr std::string_view SINGLE_SCHEMA_KEYWORDS[] = {
    "additionalProperties", "contains", "contentSchema", "else", "if", "items", "not",
    "propertyNames", "then", "unevaluatedItems", "unevaluatedProperties",
};
constexpr std::string_view SCHEMA_ARRAY_KEYWORDS[] = {"allOf", "anyOf", "oneOf", "prefixItems"};
// "definitions" is not a keyword of this draft, but schemas written for earlier ones keep
// their embedded resources there.
constexpr std::string_view SCHEMA_MAP_KEYWORDS[] = {
    "$defs", "definitions", "dependentSchemas", "patternProperties", "properties",
};

// Ties a URI used as a key in "$vocabulary" to the bit it switches on.
struct VocabularyName {
    std::string_view uri;
    Vocabulary bit;
};

constexpr VocabularyName VOCABULARIES[] = {
    {"https://json-schema.org/draft/2020-12/vocab/core", CORE},
    {"https://json-schema.org/draft/2020-12/vocab/applicator", APPLICATOR},
    {"https://json-schema.org/draft/2020-12/vocab/unevaluated", UNEVALUATED},
    {"https://json-schema.org/draft/2020-12/vocab/validation", VALIDATION},
    {"https://json-schema.org/draft/2020-12/vocab/meta-data", META_DATA},
    {"https://json-schema.org/draft/2020-12/vocab/format-annotation", FORMAT_ANNOTATION},
    {"https://json-schema.org/draft/2020-12/vocab/format-assertion", FORMAT_ASSERTION},
    {"https://json-schema.org/draft/2020-12/vocab/content", CONTENT},
};

std::string without_empty_fragment(std::string uri) {
    if (uri.ends_with('#')) uri.pop_back();
    return uri;
}

// One reference token of a JSON pointer: "~1" is "/", "~0" is "~".
std::string unescape_token(std::string_view token) {
    // One pass from left to right decodes each escape once: "~01" becomes "~1" and not "/". A "~"
    // followed by anything else is kept as it stands.
    std::string text;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
            text += token[i + 1] == '0' ? '~' : '/';
            ++i;
        } else {
            text += token[i];
        }
    }
    return text;
}

}  // namespace

// The registry is held by reference and consulted whenever a new URI turns up, so it must outlive
// the index.
SchemaIndex::SchemaIndex(const SchemaRegistry& registry, std::string name)
    : registry_(registry), name_(std::move(name)) {}

// Callers use pointers and iterators right after a failed check has called this, so it must never
// return.
void SchemaIndex::fault(const std::string& reason) const {
    throw std::logic_error("Schema " + name_ + ": " + reason);
}

Resource* SchemaIndex::new_resource(const std::string& uri, const Json* root, unsigned vocabularies) {
    auto resource = std::make_unique<Resource>();
    resource->uri = uri;
    resource->root = root;
    resource->vocabularies = vocabularies;
    // The maps keep raw pointers to resources. Each resource is allocated on its own, so these
    // stay valid when the vector grows.
    Resource* raw = resource.get();
    resources_.push_back(std::move(resource));
    // The first resource to claim a URI keeps it.
    by_uri_.emplace(uri, raw);
    return raw;
}

// Works out the mask once per meta-schema and caches it under the URI without its empty fragment.
// A meta-schema that is not registered is a fault, and a fault leaves nothing in the cache.
unsigned SchemaIndex::vocabularies_of(const std::string& meta_schema_uri) {
    std::string uri = without_empty_fragment(meta_schema_uri);
    if (auto it = vocabularies_by_meta_schema_.find(uri); it != vocabularies_by_meta_schema_.end()) return it->second;
    std::shared_ptr<const Json> meta_schema = registry_.find(uri);
    if (!meta_schema) fault("unknown meta-schema " + uri);
    unsigned vocabularies = ALL_VOCABULARIES;
    if (meta_schema->is_object()) {
        if (const Json* declared = meta_schema->find("$vocabulary"); declared && declared->is_object()) {
            // A declared "$vocabulary" replaces the full set and starts from CORE alone. A known
            // entry sets its bit whether its value is true or false, so listing only the
            // validation vocabulary gives 1 | 8 = 9.
            vocabularies = CORE;
            for (const auto& member : declared->as_object()) {
                bool known = false;
                for (const auto& vocabulary : VOCABULARIES) {
                    if (member.key == vocabulary.uri) {
                        vocabularies |= vocabulary.bit;
                        known = true;
                    }
                }
                // An unknown vocabulary may be ignored only when the meta-schema allows it.
                if (!known && member.value.is_bool() && member.value.as_bool())
                    fault("unsupported required vocabulary " + member.key);
            }
        }
    }
    vocabularies_by_meta_schema_.emplace(uri, vocabularies);
    return vocabularies;
}

Target SchemaIndex::add_document(std::shared_ptr<const Json> document, const std::string& uri) {
    const Json* root = document.get();
    // The index keeps the document alive because the resources, anchors and located positions all
    // point into it.
    documents_.push_back(std::move(document));
    // The same Json object can arrive again under another URI. It keeps its first resource and is
    // not walked twice.
    if (Resource* known = resource_of(root)) return {root, known};
    std::string retrieval_uri = without_empty_fragment(uri);
    unsigned vocabularies = ALL_VOCABULARIES;
    if (root->is_object()) {
        if (const Json* meta_schema = root->find("$schema"); meta_schema && meta_schema->is_string())
            vocabularies = vocabularies_of(meta_schema->as_string());
    }
    // A root "$id" renames the resource while the walk keeps the retrieval URI mapped too.
    Resource* resource = new_resource(retrieval_uri, root, vocabularies);
    // The walk may change the resource's uri, so the returned target can carry the declared
    // identifier instead of the retrieval URI.
    walk(*root, resource);
    return {root, resource};
}

// Records which resource each subschema belongs to and collects its anchors on the way down. A
// position already recorded is skipped, so walking it again from a pointer adds nothing.
void SchemaIndex::walk(const Json& schema, Resource* resource) {
    if (located_.count(&schema)) return;
    if (!schema.is_object()) {
        // Boolean schemas end here: they belong to a resource but can hold no identifiers or
        // children.
        located_.emplace(&schema, resource);
        return;
    }
    if (const Json* id = schema.find("$id"); id && id->is_string()) {
        // A nested "$id" is read against the resource around it, so the parent's uri has to be
        // final before its children are walked.
        std::string uri = without_empty_fragment(split_fragment(resolve_uri(resource->uri, id->as_string())).resource);
        if (resource->root == &schema) {
            // The document root declares its own identifier.
            resource->uri = uri;
            by_uri_.emplace(uri, resource);
        } else {
            // An embedded resource inherits the vocabularies around it unless it names its own
            // "$schema".
            unsigned vocabularies = resource->vocabularies;
            if (const Json* meta_schema = schema.find("$schema"); meta_schema && meta_schema->is_string())
                vocabularies = vocabularies_of(meta_schema->as_string());
            // From here on the local pointer means the new resource, so the anchors and children
            // below are filed under it and not under the parent.
            resource = new_resource(uri, &schema, vocabularies);
        }
    }
    located_.emplace(&schema, resource);
    // The first declaration of an anchor name in a resource is kept, and later duplicates are
    // ignored.
    if (const Json* anchor = schema.find("$anchor"); anchor && anchor->is_string())
        resource->anchors.emplace(anchor->as_string(), &schema);
    if (const Json* anchor = schema.find("$dynamicAnchor"); anchor && anchor->is_string()) {
        // A dynamic anchor is entered among the plain anchors too, so an ordinary "$ref" can reach
        // it by name.
        resource->anchors.emplace(anchor->as_string(), &schema);
        resource->dynamic_anchors.emplace(anchor->as_string(), &schema);
    }
    walk_children(schema, resource);
}

void SchemaIndex::walk_children(const Json& schema, Resource* resource) {
    for (const auto& member : schema.as_object()) {
        const std::string& key = member.key;
        const Json& value = member.value;
        for (auto keyword : SINGLE_SCHEMA_KEYWORDS)
            if (key == keyword) walk(value, resource);
        for (auto keyword : SCHEMA_ARRAY_KEYWORDS)
            if (key == keyword && value.is_array())
                for (const Json& item : value.as_array()) walk(item, resource);
        for (auto keyword : SCHEMA_MAP_KEYWORDS)
            if (key == keyword && value.is_object())
                for (const auto& entry : value.as_object()) walk(entry.value, resource);
        // In "dependencies" an array lists property names, while any other value is a subschema;
        // only the latter is walked.
        if (key == "dependencies" && value.is_object())
            for (const auto& entry : value.as_object())
                if (!entry.value.is_array()) walk(entry.value, resource);
    }
}

// Looks up by address, so two equal subschemas at different places remain distinct.
Resource* SchemaIndex::resource_of(const Json* schema) const {
    auto it = located_.find(schema);
    return it == located_.end() ? nullptr : it->second;
}

// Tries the URIs already indexed, then the registry, indexing a registered document on first use.
// Null means that neither knows the URI.
Resource* SchemaIndex::find_resource(const std::string& uri) {
    if (auto it = by_uri_.find(uri); it != by_uri_.end()) return it->second;
    std::shared_ptr<const Json> document = registry_.find(uri);
    if (!document) return nullptr;
    add_document(std::move(document), uri);
    auto it = by_uri_.find(uri);
    return it == by_uri_.end() ? nullptr : it->second;
}

// Expects a pointer starting with "/", which resolve checks. It is percent-decoded as a whole
// before being split, and "~" escapes are undone per token, so "/properties/a~1b" steps through
// "properties" and then "a/b".
Target SchemaIndex::follow_pointer(Resource* resource, std::string_view pointer, std::string_view reference) {
    const Json* current = resource->root;
    Resource* located = resource;
    std::string decoded = percent_decode(pointer);
    std::string_view rest = decoded;
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the "/" before each token
        std::size_t slash = rest.find('/');
        std::string token = unescape_token(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (current->is_object()) {
            current = current->find(token);
        } else if (current->is_array()) {
            // An array index is "0" or digits without a leading zero, so "01" and "-" are refused.
            // They become SIZE_MAX, which is below no array size and so yields null.
            bool digits = !token.empty() && token.find_first_not_of("0123456789") == std::string::npos &&
                          (token == "0" || token[0] != '0');
            std::size_t index = digits ? std::stoull(token) : SIZE_MAX;
            current = index < current->as_array().size() ? &current->as_array()[index] : nullptr;
        } else {
            current = nullptr;
        }
        if (current == nullptr) fault("unresolvable reference " + std::string(reference));
        // Remembers the innermost resource passed on the way, so a position below an embedded
        // "$id" is read against that resource and not the starting one.
        if (Resource* inner = resource_of(current)) located = inner;
    }
    if (!resource_of(current)) {
        // A position no keyword leads to (inside an unknown keyword): a schema of the
        // resource around it.
        walk(*current, located);
    }
    // Asked again because the walk opens a new resource when the target declares its own "$id".
    return {current, resource_of(current)};
}

// Splits the absolute URI into resource and fragment. An empty fragment means the resource root,
// one starting with "/" is a JSON pointer, and anything else is an anchor name.
Target SchemaIndex::resolve(const Resource& from, std::string_view reference) {
    SplitUri target = split_fragment(resolve_uri(from.uri, reference));
    Resource* resource = find_resource(without_empty_fragment(target.resource));
    if (resource == nullptr) fault("unresolvable reference " + std::string(reference));
    if (target.fragment.empty()) return {resource->root, resource};
    if (target.fragment.starts_with('/')) return follow_pointer(resource, target.fragment, reference);
    std::string anchor = percent_decode(target.fragment);
    // Only this resource's own anchors are searched; those below an embedded "$id" are found
    // through that resource's URI.
    auto it = resource->anchors.find(anchor);
    if (it == resource->anchors.end()) fault("unresolvable reference " + std::string(reference));
    return {it->second, resource_of(it->second)};
}

}  // namespace veldrane::contracts::schema
