// Turns indexed schema documents into compiled nodes, once per subschema, so that
// recursive references become cycles in the node graph.
#pragma once

#include <unordered_map>

#include "contracts/schema/node.hpp"
#include "contracts/schema/schema_index.hpp"

namespace veldrane::contracts::schema {

class Compiler {
public:
    Compiler(SchemaIndex& index, CompiledSchema& output) : index_(index), output_(output) {}

    // The node of a subschema already located by the index.
    const Node* compile(const Json& schema, Resource& resource);
    // Compiles what dynamic references may reach, refuses reference cycles that never
    // move into the document, and lets keywords specialise themselves now that every node
    // is complete.
    void finish();

private:
    const Node* subschema(const Json& schema, Resource& resource);
    void compile_keywords(Node& node, const Json& schema, Resource& resource);
    const Node* reference(Resource& resource, const Json& reference);
    void refuse_in_place_cycles() const;

    SchemaIndex& index_;
    CompiledSchema& output_;
    std::unordered_map<const Json*, Node*> compiled_;
};

}  // namespace veldrane::contracts::schema
