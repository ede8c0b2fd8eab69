// Finds the resources, anchors and vocabularies of schema documents and resolves
// references to subschemas, pulling registered documents in as they are named.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "contracts/json.hpp"
#include "contracts/schema/node.hpp"
#include "contracts/schema/registry.hpp"

namespace veldrane::contracts::schema {

struct Target {
    const Json* schema;
    Resource* resource;  // the resource the subschema belongs to
};

class SchemaIndex {
public:
    // name: how faults name the schema being prepared.
    SchemaIndex(const SchemaRegistry& registry, std::string name);

    // Indexes a document retrieved at uri and returns its root.
    Target add_document(std::shared_ptr<const Json> document, const std::string& uri);
    // The subschema that reference names, read against the resource's base URI; a
    // std::logic_error when nothing known answers to it.
    Target resolve(const Resource& from, std::string_view reference);
    // The resource a subschema was found in (null for positions never indexed).
    Resource* resource_of(const Json* schema) const;
    [[noreturn]] void fault(const std::string& reason) const;

    std::vector<std::shared_ptr<const Json>>& documents() { return documents_; }
    std::vector<std::unique_ptr<Resource>>& resources() { return resources_; }

private:
    void walk(const Json& schema, Resource* resource);
    void walk_children(const Json& schema, Resource* resource);
    Resource* new_resource(const std::string& uri, const Json* root, unsigned vocabularies);
    Resource* find_resource(const std::string& uri);
    unsigned vocabularies_of(const std::string& meta_schema_uri);
    Target follow_pointer(Resource* resource, std::string_view pointer, std::string_view reference);

    const SchemaRegistry& registry_;
    std::string name_;
    std::vector<std::shared_ptr<const Json>> documents_;
    std::vector<std::unique_ptr<Resource>> resources_;
    std::map<std::string, Resource*, std::less<>> by_uri_;
    std::unordered_map<const Json*, Resource*> located_;
    std::map<std::string, unsigned, std::less<>> vocabularies_by_meta_schema_;
};

}  // namespace veldrane::contracts::schema
