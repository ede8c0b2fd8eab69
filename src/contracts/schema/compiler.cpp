// Compilation of schemas into nodes: keywords of the vocabularies the resource's
// meta-schema enables, in the schema's own order, with the unevaluated* keywords last
// because they read what the others evaluated.
#include "contracts/schema/compiler.hpp"

#include <set>

#include "contracts/schema/keywords.hpp"
#include "contracts/schema/numbers.hpp"
#include "contracts/schema/value_text.hpp"

namespace veldrane::contracts::schema {

namespace {

// Turns a schema tree into a graph of nodes with keyword objects that validation later walks.
// subschema creates or reuses the node for a schema and compile_keywords fills it, calling
// subschema again for nested schemas and, through reference, for referenced ones. The map from
// schema address to node makes shared and recursive references meet at one node, so the Json
// values must stay at their addresses. After the needed compile calls, finish must run: it adds
// targets of dynamic references, refuses endless cycles and lets keywords read the completed
// nodes.
const Json* member(const Json& schema, std::string_view key) { return schema.find(key); }

}  // namespace

const Node* Compiler::compile(const Json& schema, Resource& resource) { return subschema(schema, resource); }

const Node* Compiler::subschema(const Json& schema, Resource& resource) {
    // Keyed by address and not by content: two equal schemas at different places get separate
    // nodes, as they may belong to different resources.
    if (auto it = compiled_.find(&schema); it != compiled_.end()) return it->second;
    Resource* located = index_.resource_of(&schema);
    // A nested schema may belong to another resource than its parent, with other vocabularies; the
    // caller's resource is only the fallback when the index knows none.
    Resource& owner = located ? *located : resource;
    auto node = std::make_unique<Node>();
    // The raw pointer stays valid while nested calls grow output_.nodes, because the vector moves
    // the owning pointers and not the nodes.
    Node* raw = node.get();
    output_.nodes.push_back(std::move(node));
    // Registered before its keywords are compiled. For {"items": {"$ref": "#"}} the inner
    // reference finds this entry and returns the unfinished node; without it the recursion would
    // not end.
    compiled_.emplace(&schema, raw);
    raw->schema = &schema;
    raw->resource = &owner;
    raw->resource_root = owner.root == &schema;
    if (schema.is_bool()) {
        raw->constant = schema.as_bool() ? Node::Constant::always_true : Node::Constant::always_false;
        return raw;
    }
    if (!schema.is_object()) index_.fault("a schema must be an object or a boolean");
    compile_keywords(*raw, schema, owner);
    // Marks a node whose whole test is one type check, so that ItemsKeyword can test kinds
    // directly. Annotations create no keyword, so {"type": "number", "title": "x"} qualifies too.
    if (raw->keywords.size() == 1 && !raw->collects_marks) {
        if (auto* type = dynamic_cast<const TypeKeyword*>(raw->keywords.front().get())) {
            raw->type_only = true;
            raw->types = type->set();
        }
    }
    return raw;
}

// Compiles the target under the resource it was resolved in, not the one holding the reference, so
// that its own vocabularies and nested references apply.
const Node* Compiler::reference(Resource& resource, const Json& reference) {
    Target target = index_.resolve(resource, reference.as_string());
    return subschema(*target.schema, *target.resource);
}

// Walks the schema's keys once and appends one keyword object for each recognised key or group of
// keys. Keys that work together are built when the first of the group is met, looking up the
// others by name, so the result does not depend on which comes first.
void Compiler::compile_keywords(Node& node, const Json& schema, Resource& resource) {
    // The vocabulary bits gate most branches; "$ref" and "$dynamicRef" are handled whatever the
    // bits say.
    const unsigned vocabularies = resource.vocabularies;
    const bool applicator = vocabularies & APPLICATOR;
    const bool validation = vocabularies & VALIDATION;
    auto& keywords = node.keywords;
    auto schemas = [&](const Json& list) {
        std::vector<const Node*> nodes;
        for (const Json& item : list.as_array()) nodes.push_back(subschema(item, resource));
        return nodes;
    };
    auto optional_subschema = [&](std::string_view key) -> const Node* {
        const Json* value = member(schema, key);
        return value ? subschema(*value, resource) : nullptr;
    };
    // Set once the combined members or items keyword exists. A later key of the same group then
    // fails its branch, matches none of the validation names and is passed over.
    bool members_done = false, items_done = false;
    // Held back until the loop ends, since the schema may list these keys before the ones whose
    // marks they depend on.
    std::vector<std::unique_ptr<Keyword>> unevaluated;

    for (const auto& [key, value] : schema.as_object()) {
        if (key == "$ref") {
            keywords.push_back(std::make_unique<RefKeyword>(reference(resource, value)));
        } else if (key == "$dynamicRef") {
            const std::string& text = value.as_string();
            Target initial = index_.resolve(resource, text);
            std::string anchor;
            std::size_t hash = text.find('#');
            // Dynamic only when the fragment names a "$dynamicAnchor" of the initial target.
            if (hash != std::string::npos && hash + 1 < text.size() && text[hash + 1] != '/') {
                std::string name = text.substr(hash + 1);
                auto it = initial.resource->dynamic_anchors.find(name);
                // The name must lead to the very schema that was resolved, compared by address; a
                // dynamic anchor of that name elsewhere in the resource is not enough.
                if (it != initial.resource->dynamic_anchors.end() && it->second == initial.schema) anchor = name;
            }
            // Makes finish compile the possible dynamic targets, a cost that schemas without such
            // references do not bear.
            if (!anchor.empty()) output_.uses_dynamic_scope = true;
            // The initial target is compiled in either case; an empty anchor marks a reference
            // that needs no search for other targets.
            keywords.push_back(std::make_unique<DynamicRefKeyword>(subschema(*initial.schema, *initial.resource),
                                                                   std::move(anchor)));
        } else if (applicator && (key == "allOf" || key == "anyOf" || key == "oneOf")) {
            auto branches = schemas(value);
            if (key == "allOf")
                keywords.push_back(std::make_unique<AllOfKeyword>(std::move(branches)));
            else if (key == "anyOf")
                keywords.push_back(std::make_unique<AnyOfKeyword>(std::move(branches)));
            else
                keywords.push_back(std::make_unique<OneOfKeyword>(std::move(branches)));
        } else if (applicator && key == "not") {
            keywords.push_back(std::make_unique<NotKeyword>(subschema(value, resource)));
        } else if (applicator && key == "if") {
            // "then" and "else" are looked up only from here, so without an "if" they are neither
            // compiled nor applied.
            keywords.push_back(std::make_unique<ConditionalKeyword>(subschema(value, resource),
                                                                    optional_subschema("then"),
                                                                    optional_subschema("else")));
        } else if (applicator && key == "dependentSchemas") {
            std::vector<std::pair<std::string, const Node*>> dependents;
            for (const auto& dependent : value.as_object())
                dependents.emplace_back(dependent.key, subschema(dependent.value, resource));
            keywords.push_back(std::make_unique<DependentSchemasKeyword>(std::move(dependents)));
        } else if (applicator && key == "dependencies" && value.is_object()) {
            // The keyword of earlier drafts that dependentSchemas and dependentRequired
            // split; the meta-schema still describes it, so schemas written for those
            // drafts keep their meaning.
            std::vector<std::pair<std::string, const Node*>> dependents;
            // Splits the entries by shape: anything but an array is compiled as a schema, while
            // DependentRequiredKeyword receives the whole object and skips what is not an array.
            for (const auto& dependent : value.as_object())
                if (!dependent.value.is_array()) dependents.emplace_back(dependent.key, subschema(dependent.value, resource));
            keywords.push_back(std::make_unique<DependentSchemasKeyword>(std::move(dependents)));
            keywords.push_back(std::make_unique<DependentRequiredKeyword>(value));
        } else if (applicator && !members_done &&
                   (key == "properties" || key == "patternProperties" || key == "additionalProperties")) {
            // All three keys go into one keyword because "additionalProperties" applies only to
            // members that the other two leave unmatched.
            members_done = true;
            std::map<std::string, const Node*, std::less<>> properties;
            if (const Json* named = member(schema, "properties"))
                for (const auto& property : named->as_object())
                    properties.emplace(property.key, subschema(property.value, resource));
            std::vector<std::pair<EcmaRegex, const Node*>> patterns;
            if (const Json* patterned = member(schema, "patternProperties")) {
                for (const auto& pattern : patterned->as_object()) {
                    // A pattern that cannot be built as a regex is a mistake in the schema, so the
                    // exception is turned into a fault of the index.
                    try {
                        patterns.emplace_back(EcmaRegex(pattern.key), subschema(pattern.value, resource));
                    } catch (const std::invalid_argument& error) {
                        index_.fault(error.what());
                    }
                }
            }
            keywords.push_back(std::make_unique<MembersKeyword>(std::move(properties), std::move(patterns),
                                                                optional_subschema("additionalProperties")));
        } else if (applicator && key == "propertyNames") {
            keywords.push_back(std::make_unique<PropertyNamesKeyword>(subschema(value, resource)));
        } else if (applicator && !items_done && (key == "prefixItems" || key == "items")) {
            // "items" covers only what follows "prefixItems", so the two share one keyword that
            // knows the length of the prefix.
            items_done = true;
            std::vector<const Node*> prefix;
            if (const Json* prefix_items = member(schema, "prefixItems")) prefix = schemas(*prefix_items);
            keywords.push_back(std::make_unique<ItemsKeyword>(std::move(prefix), optional_subschema("items")));
        } else if (applicator && key == "contains") {
            std::optional<std::uint64_t> minimum, maximum;
            // The two counts belong to the validation vocabulary. Without it they stay unset, and
            // "contains" asks for at least one match with no upper limit.
            if (validation) {
                if (const Json* low = member(schema, "minContains")) minimum = count_value(*low);
                if (const Json* high = member(schema, "maxContains")) maximum = count_value(*high);
            }
            keywords.push_back(std::make_unique<ContainsKeyword>(subschema(value, resource), minimum, maximum));
        } else if ((vocabularies & UNEVALUATED) && key == "unevaluatedProperties") {
            unevaluated.push_back(std::make_unique<UnevaluatedPropertiesKeyword>(subschema(value, resource)));
        } else if ((vocabularies & UNEVALUATED) && key == "unevaluatedItems") {
            unevaluated.push_back(std::make_unique<UnevaluatedItemsKeyword>(subschema(value, resource)));
        } else if (validation) {
            using Bound = BoundKeyword::Kind;
            using Size = SizeKeyword::Target;
            // The chain compares one key with each name in turn. A "uniqueItems" of false matches
            // nothing and adds no keyword, since it asks for no check.
            if (key == "type") keywords.push_back(std::make_unique<TypeKeyword>(value));
            else if (key == "enum") keywords.push_back(std::make_unique<EnumKeyword>(value));
            else if (key == "const") keywords.push_back(std::make_unique<ConstKeyword>(value));
            else if (key == "minimum") keywords.push_back(std::make_unique<BoundKeyword>(Bound::minimum, value));
            else if (key == "maximum") keywords.push_back(std::make_unique<BoundKeyword>(Bound::maximum, value));
            else if (key == "exclusiveMinimum")
                keywords.push_back(std::make_unique<BoundKeyword>(Bound::exclusive_minimum, value));
            else if (key == "exclusiveMaximum")
                keywords.push_back(std::make_unique<BoundKeyword>(Bound::exclusive_maximum, value));
            else if (key == "multipleOf") keywords.push_back(std::make_unique<MultipleOfKeyword>(value));
            else if (key == "minLength")
                keywords.push_back(std::make_unique<SizeKeyword>(Size::string, true, count_value(value)));
            else if (key == "maxLength")
                keywords.push_back(std::make_unique<SizeKeyword>(Size::string, false, count_value(value)));
            else if (key == "minItems")
                keywords.push_back(std::make_unique<SizeKeyword>(Size::array, true, count_value(value)));
            else if (key == "maxItems")
                keywords.push_back(std::make_unique<SizeKeyword>(Size::array, false, count_value(value)));
            else if (key == "minProperties")
                keywords.push_back(std::make_unique<SizeKeyword>(Size::object, true, count_value(value)));
            else if (key == "maxProperties")
                keywords.push_back(std::make_unique<SizeKeyword>(Size::object, false, count_value(value)));
            else if (key == "uniqueItems" && value.as_bool()) keywords.push_back(std::make_unique<UniqueItemsKeyword>());
            else if (key == "required") keywords.push_back(std::make_unique<RequiredKeyword>(value));
            else if (key == "dependentRequired") keywords.push_back(std::make_unique<DependentRequiredKeyword>(value));
            else if (key == "pattern") {
                try {
                    keywords.push_back(std::make_unique<PatternKeyword>(value.as_string()));
                } catch (const std::invalid_argument& error) {
                    index_.fault(error.what());
                }
            }
        }
        // Everything else is an annotation (format included) or unknown, and asserts nothing.
    }
    // Set before the held-back keywords are moved out, as the node must collect marks exactly when
    // one of them will read marks.
    node.collects_marks = !unevaluated.empty();
    for (auto& keyword : unevaluated) keywords.push_back(std::move(keyword));
}

// Call once the schemas are compiled. The order matters: the cycle check follows edges through
// dynamic_nodes, which the loop fills, and the keywords' own finish reads nodes that must be
// complete, such as the type_only flag used by ItemsKeyword.
void Compiler::finish() {
    if (output_.uses_dynamic_scope) {
        // A dynamic reference may land on any "$dynamicAnchor" of any resource that
        // evaluation can enter, that is of any resource holding a compiled node.
        std::set<const Resource*> done;
        bool grew = true;
        // Repeats until a pass adds no resource, because compiling an anchor can enter another
        // one. If an anchor in A refers to B, the first pass handles A, the second B, and the
        // third finds nothing new and ends the loop.
        while (grew) {
            grew = false;
            // Gathered before any compiling in this pass, because subschema appends to
            // output_.nodes and would invalidate a loop over it.
            std::set<const Resource*> entered;
            for (const auto& node : output_.nodes) entered.insert(node->resource);
            for (const auto& resource : index_.resources()) {
                // Skips resources that no node belongs to, and those already handled; the insert
                // into done both tests and records, so dynamic_nodes is filled only once for each
                // resource.
                if (!entered.count(resource.get()) || !done.insert(resource.get()).second) continue;
                grew = true;
                for (const auto& [name, schema] : resource->dynamic_anchors)
                    resource->dynamic_nodes.emplace_back(name, subschema(*schema, *resource));
            }
        }
    }
    refuse_in_place_cycles();
    for (const auto& node : output_.nodes)
        for (const auto& keyword : node->keywords) keyword->finish();
}

void Compiler::refuse_in_place_cycles() const {
    // A subschema that reaches itself through references and in-place applicators without
    // moving into a member or an item would be applied to one instance without end; the
    // draft leaves such schemas undefined, so they are refused here rather than found out
    // while a document is checked.
    std::unordered_map<const Node*, std::size_t> number;
    // Numbers the nodes by position so that edges and search state can be plain vectors. Every
    // target was made by subschema and is therefore in output_.nodes, which is what number.at
    // relies on.
    for (std::size_t i = 0; i < output_.nodes.size(); ++i) number.emplace(output_.nodes[i].get(), i);
    std::vector<std::vector<std::size_t>> edges(output_.nodes.size());
    std::vector<const Node*> targets;
    for (std::size_t i = 0; i < output_.nodes.size(); ++i) {
        // The list is reused for each node, so it must be emptied first or a node would inherit
        // the edges of the one before it.
        targets.clear();
        for (const auto& keyword : output_.nodes[i]->keywords) {
            keyword->in_place_subschemas(targets);
            // A dynamic reference may land on any node that declares its anchor.
            if (const auto* dynamic = dynamic_cast<const DynamicRefKeyword*>(keyword.get());
                dynamic && !dynamic->anchor().empty()) {
                // Adds every node of that anchor name in any resource. This may include targets a
                // given evaluation would not reach, so the check leans towards refusing.
                for (const auto& resource : index_.resources())
                    for (const auto& [name, node] : resource->dynamic_nodes)
                        if (name == dynamic->anchor()) targets.push_back(node);
            }
        }
        for (const Node* target : targets) edges[i].push_back(number.at(target));
    }
    // Depth-first search without recursion: 0 unvisited, 1 on the path, 2 done.
    std::vector<unsigned char> state(edges.size(), 0);
    std::vector<std::pair<std::size_t, std::size_t>> path;  // node, next edge
    // Starts from each unvisited node, since the graph may have parts that cannot be reached from
    // the first one.
    for (std::size_t start = 0; start < edges.size(); ++start) {
        if (state[start] != 0) continue;
        state[start] = 1;
        path.emplace_back(start, 0);
        while (!path.empty()) {
            auto& [node, next] = path.back();
            // All edges are followed, so the node leaves the path. Marking it done lets two
            // branches share a target without that looking like a cycle.
            if (next == edges[node].size()) {
                state[node] = 2;
                path.pop_back();
                continue;
            }
            // The edge counter advances before the path grows: emplace_back below may reallocate
            // and leave node and next dangling, so neither may be used after it.
            std::size_t target = edges[node][next++];
            // A target still on the path closes a cycle. For {"$ref": "#"} node 0 has an edge to
            // itself and is found at once, with state 1.
            if (state[target] == 1)
                index_.fault("references apply " + value_text(*output_.nodes[target]->schema) +
                             " to the same instance again without end");
            if (state[target] == 0) {
                state[target] = 1;
                path.emplace_back(target, 0);
            }
        }
    }
}

}  // namespace veldrane::contracts::schema
