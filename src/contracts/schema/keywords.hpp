// The keywords a compiled node can hold. Related keywords that only make sense together
// are one keyword here: properties with patternProperties and additionalProperties,
// prefixItems with items, contains with minContains and maxContains, if with then and else.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contracts/schema/ecma_regex.hpp"
#include "contracts/schema/node.hpp"

namespace veldrane::contracts::schema {

// "'x' is not of type 'integer'", naming the types as the schema wrote them.
std::string type_message(const Json& instance, const Json& types);
// JSON Schema lets "type" be one name or an array of names, and both arrive here as the same kind
// of argument.
TypeSet type_set(const Json& types);

// --- assertions on one instance ---

class TypeKeyword : public Keyword {
public:
    // Both forms are kept: set_ is worked out once so that the names need not be read for each
    // instance, and types_ has the wording that type_message asks for. types_ refers into the
    // schema document, which must outlive the keyword.
    explicit TypeKeyword(const Json& types) : types_(types), set_(type_set(types)) {}
    bool apply(const Json& instance, Eval& eval, Marks*) const override;
    TypeSet set() const { return set_; }

private:
    const Json& types_;
    TypeSet set_;
};

// Refers to the schema's own array instead of copying it, so the document must stay in place as
// long as the node is used. The same holds for the other keywords with a Json reference.
class EnumKeyword : public Keyword {
public:
    explicit EnumKeyword(const Json& values) : values_(values) {}
    bool apply(const Json& instance, Eval& eval, Marks*) const override;

private:
    const Json& values_;
};

class ConstKeyword : public Keyword {
public:
    explicit ConstKeyword(const Json& value) : value_(value) {}
    bool apply(const Json& instance, Eval& eval, Marks*) const override;

private:
    const Json& value_;
};

// One object holds one bound, so a schema with both "minimum" and "maximum" needs two.
class BoundKeyword : public Keyword {
public:
    enum class Kind { minimum, maximum, exclusive_minimum, exclusive_maximum };
    BoundKeyword(Kind kind, const Json& bound) : kind_(kind), bound_(bound) {}
    bool apply(const Json& instance, Eval& eval, Marks*) const override;

private:
    Kind kind_;
    // Stays in its JSON form, so storing it rounds nothing: a large integer is not turned into a
    // double here.
    const Json& bound_;
};

class MultipleOfKeyword : public Keyword {
public:
    explicit MultipleOfKeyword(const Json& divisor) : divisor_(divisor) {}
    bool apply(const Json& instance, Eval& eval, Marks*) const override;

private:
    const Json& divisor_;
};

// minLength / maxLength, minItems / maxItems, minProperties / maxProperties.
class SizeKeyword : public Keyword {
public:
    enum class Target { string, array, object };
    // For example, "minItems": 2 is (Target::array, true, 2) and "maxLength": 5 is
    // (Target::string, false, 5).
    SizeKeyword(Target target, bool is_minimum, std::uint64_t limit)
        : target_(target), is_minimum_(is_minimum), limit_(limit) {}
    bool apply(const Json& instance, Eval& eval, Marks*) const override;

private:
    Target target_;
    bool is_minimum_;
    std::uint64_t limit_;
};

class PatternKeyword : public Keyword {
public:
    // The pattern is compiled here, so std::invalid_argument for a bad one comes while the nodes
    // are built, not during validation.
    explicit PatternKeyword(const std::string& pattern) : regex_(pattern) {}
    bool apply(const Json& instance, Eval& eval, Marks*) const override;

private:
    EcmaRegex regex_;
};

// Has no field for the keyword's value, so an object stands for true; "uniqueItems": false asks
// for nothing and should not create one.
class UniqueItemsKeyword : public Keyword {
public:
    bool apply(const Json& instance, Eval& eval, Marks*) const override;
};

class RequiredKeyword : public Keyword {
public:
    explicit RequiredKeyword(const Json& names) : names_(names) {}
    bool apply(const Json& instance, Eval& eval, Marks*) const override;

private:
    const Json& names_;
};

// Each member of dependencies_ names a property and lists the properties that must be present
// along with it.
class DependentRequiredKeyword : public Keyword {
public:
    explicit DependentRequiredKeyword(const Json& dependencies) : dependencies_(dependencies) {}
    bool apply(const Json& instance, Eval& eval, Marks*) const override;

private:
    const Json& dependencies_;
};

// --- applicators ---

class AllOfKeyword : public Keyword {
public:
    // The nodes are not owned. In a recursive schema a branch may still be under construction at
    // this point, so the pointers are stored without looking into the nodes.
    explicit AllOfKeyword(std::vector<const Node*> branches) : branches_(std::move(branches)) {}
    bool apply(const Json& instance, Eval& eval, Marks* marks) const override;

    // Reports the subschemas applied to this same instance, which is what a search for cycles that
    // never descend into the document has to follow. It appends, so one list can gather from
    // several keywords.
    void in_place_subschemas(std::vector<const Node*>& out) const override {
        out.insert(out.end(), branches_.begin(), branches_.end());
    }

private:
    std::vector<const Node*> branches_;
};

class AnyOfKeyword : public Keyword {
public:
    explicit AnyOfKeyword(std::vector<const Node*> branches) : branches_(std::move(branches)) {}
    // JSON Schema counts what every passing branch evaluated, so when marks are wanted, the first
    // match does not settle them.
    bool apply(const Json& instance, Eval& eval, Marks* marks) const override;

    void in_place_subschemas(std::vector<const Node*>& out) const override {
        out.insert(out.end(), branches_.begin(), branches_.end());
    }

private:
    std::vector<const Node*> branches_;
};

class OneOfKeyword : public Keyword {
public:
    explicit OneOfKeyword(std::vector<const Node*> branches) : branches_(std::move(branches)) {}
    // Exactly one branch may pass, so a first match does not end the work: a second one turns
    // success into failure.
    bool apply(const Json& instance, Eval& eval, Marks* marks) const override;

    void in_place_subschemas(std::vector<const Node*>& out) const override {
        out.insert(out.end(), branches_.begin(), branches_.end());
    }

private:
    std::vector<const Node*> branches_;
};

class NotKeyword : public Keyword {
public:
    explicit NotKeyword(const Node* negated) : negated_(negated) {}
    // A negated subschema contributes no evaluated locations in JSON Schema, hence no use for the
    // marks here.
    bool apply(const Json& instance, Eval& eval, Marks*) const override;

    void in_place_subschemas(std::vector<const Node*>& out) const override { out.push_back(negated_); }

private:
    const Node* negated_;
};

class ConditionalKeyword : public Keyword {
public:
    // condition must not be null, as in_place_subschemas passes it on unchecked; a missing branch
    // is given as null.
    ConditionalKeyword(const Node* condition, const Node* then_branch, const Node* else_branch)
        : condition_(condition), then_(then_branch), else_(else_branch) {}
    bool apply(const Json& instance, Eval& eval, Marks* marks) const override;

    // Both branches are listed although one instance takes only one of them, because a cycle
    // through either must be found.
    void in_place_subschemas(std::vector<const Node*>& out) const override {
        out.push_back(condition_);
        if (then_) out.push_back(then_);
        if (else_) out.push_back(else_);
    }

private:
    const Node* condition_;
    const Node* then_;  // either may be null
    const Node* else_;
};

class DependentSchemasKeyword : public Keyword {
public:
    explicit DependentSchemasKeyword(std::vector<std::pair<std::string, const Node*>> dependents)
        : dependents_(std::move(dependents)) {}
    bool apply(const Json& instance, Eval& eval, Marks* marks) const override;

    // A dependent subschema applies to the whole object, not to the value of the property that
    // triggers it, so it counts as in place.
    void in_place_subschemas(std::vector<const Node*>& out) const override {
        for (const auto& dependent : dependents_) out.push_back(dependent.second);
    }

private:
    std::vector<std::pair<std::string, const Node*>> dependents_;
};

class MembersKeyword : public Keyword {
public:
    // EcmaRegex can be moved but not copied, so the caller has to move its patterns in.
    MembersKeyword(std::map<std::string, const Node*, std::less<>> properties,
                   std::vector<std::pair<EcmaRegex, const Node*>> patterns, const Node* additional)
        : properties_(std::move(properties)), patterns_(std::move(patterns)), additional_(additional) {}
    bool apply(const Json& instance, Eval& eval, Marks* marks) const override;

private:
    bool matched(const std::string& key) const;
    std::string unexpected_message(const JsonObject& object) const;

    // std::less<> allows lookup by string_view without building a std::string.
    std::map<std::string, const Node*, std::less<>> properties_;
    std::vector<std::pair<EcmaRegex, const Node*>> patterns_;
    const Node* additional_;  // may be null
};

// The subschema sees each property name as a string instance, not the object itself, so it is not
// reported as in place.
class PropertyNamesKeyword : public Keyword {
public:
    explicit PropertyNamesKeyword(const Node* names) : names_(names) {}
    bool apply(const Json& instance, Eval& eval, Marks*) const override;

private:
    const Node* names_;
};

class ItemsKeyword : public Keyword {
public:
    // rest takes over where prefix ends: with two prefix nodes they cover indexes 0 and 1, and
    // rest starts at index 2.
    ItemsKeyword(std::vector<const Node*> prefix, const Node* rest) : prefix_(std::move(prefix)), rest_(rest) {}
    bool apply(const Json& instance, Eval& eval, Marks* marks) const override;
    void finish() override;

private:
    std::vector<const Node*> prefix_;
    const Node* rest_;  // may be null
    // Starts false because rest_ may still be incomplete when the constructor runs, too early to
    // tell what it holds.
    bool rest_type_only_ = false;
};

class ContainsKeyword : public Keyword {
public:
    // The optionals keep an absent limit apart from a written zero: "minContains": 0 accepts an
    // array without a match, while an absent one does not.
    ContainsKeyword(const Node* wanted, std::optional<std::uint64_t> minimum, std::optional<std::uint64_t> maximum)
        : wanted_(wanted), minimum_(minimum), maximum_(maximum) {}
    bool apply(const Json& instance, Eval& eval, Marks* marks) const override;

private:
    const Node* wanted_;
    std::optional<std::uint64_t> minimum_;  // absent: at least one
    // absent: no upper bound
    std::optional<std::uint64_t> maximum_;
};

// --- references ---

class RefKeyword : public Keyword {
public:
    // Keeps a pointer to the target instead of expanding it. With "$ref": "#" under a property,
    // the target is the root node that is still being built.
    explicit RefKeyword(const Node* target) : target_(target) {}
    bool apply(const Json& instance, Eval& eval, Marks* marks) const override;

    // A schema that is only {"$ref": "#"} leads from the root back to the root on the same
    // instance and would never end; below "properties" each round goes one level deeper.
    void in_place_subschemas(std::vector<const Node*>& out) const override { out.push_back(target_); }

private:
    const Node* target_;
};

class DynamicRefKeyword : public Keyword {
public:
    // anchor: the "$dynamicAnchor" name that makes the reference dynamic, or empty.
    DynamicRefKeyword(const Node* initial, std::string anchor) : initial_(initial), anchor_(std::move(anchor)) {}
    // The target depends on the resources entered on the way to this instance, so it cannot be
    // fixed when the schema is compiled.
    bool apply(const Json& instance, Eval& eval, Marks* marks) const override;

    // The initial target only: where the dynamic scope may lead instead is the caller's
    // to add, from the resources' nodes of the same anchor.
    void in_place_subschemas(std::vector<const Node*>& out) const override { out.push_back(initial_); }
    const std::string& anchor() const { return anchor_; }

private:
    const Node* initial_;
    std::string anchor_;
};

// Follows a reference: enters the target's resource.
bool follow_reference(const Node* target, const Json& instance, Eval& eval, Marks* marks);

// --- unevaluated locations ---

class UnevaluatedPropertiesKeyword : public Keyword {
public:
    explicit UnevaluatedPropertiesKeyword(const Node* rest) : rest_(rest) {}
    // Node::validate hands one Marks object to the node's keywords in order, so this one has to
    // come after those whose locations it reads; placed earlier, it would take their properties
    // for unevaluated.
    bool apply(const Json& instance, Eval& eval, Marks* marks) const override;

private:
    const Node* rest_;
};

class UnevaluatedItemsKeyword : public Keyword {
public:
    explicit UnevaluatedItemsKeyword(const Node* rest) : rest_(rest) {}
    // The same order applies as for properties, with marks sized to the number of array elements.
    bool apply(const Json& instance, Eval& eval, Marks* marks) const override;

private:
    const Node* rest_;
};

}  // namespace veldrane::contracts::schema
