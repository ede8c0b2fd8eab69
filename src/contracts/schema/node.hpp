// The compiled form of a schema: resources with their anchors, nodes holding typed
// keywords, and the evaluation state one validation carries through the tree.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "contracts/json.hpp"
#include "contracts/schema/validator.hpp"

namespace veldrane::contracts::schema {

// Vocabularies a meta-schema can switch on, as bits.
enum Vocabulary : unsigned {
    CORE = 1u << 0,
    APPLICATOR = 1u << 1,
    UNEVALUATED = 1u << 2,
    VALIDATION = 1u << 3,
    META_DATA = 1u << 4,
    FORMAT_ANNOTATION = 1u << 5,
    FORMAT_ASSERTION = 1u << 6,
    CONTENT = 1u << 7,
    ALL_VOCABULARIES = (1u << 8) - 1,
};

struct Node;

// A schema resource: a document root or a subschema with "$id".
struct Resource {
    std::string uri;
    const Json* root = nullptr;
    unsigned vocabularies = ALL_VOCABULARIES;
    std::map<std::string, const Json*, std::less<>> anchors;
    std::map<std::string, const Json*, std::less<>> dynamic_anchors;
    // The compiled "$dynamicAnchor" subschemas, for resolving "$dynamicRef" at run time.
    std::vector<std::pair<std::string, const Node*>> dynamic_nodes;

    const Node* dynamic_node(std::string_view name) const {
        for (const auto& [anchor, node] : dynamic_nodes)
            if (anchor == name) return node;
        return nullptr;
    }
};

// Which members (of an object) or items (of an array) some subschema has evaluated:
// kept only below schemas with unevaluatedProperties or unevaluatedItems.
class Marks {
public:
    explicit Marks(std::size_t size) : seen_(size, 0) {}
    std::size_t size() const { return seen_.size(); }
    bool seen(std::size_t i) const { return seen_[i] != 0; }
    void mark(std::size_t i) { seen_[i] = 1; }
    void mark_from(std::size_t first) {
        for (std::size_t i = first; i < seen_.size(); ++i) seen_[i] = 1;
    }
    void merge(const Marks& other) {
        for (std::size_t i = 0; i < seen_.size(); ++i) seen_[i] |= other.seen_[i];
    }

private:
    std::vector<unsigned char> seen_;
};

// Ends a validation that would pass its bounds: more evaluation steps than the schema
// and document can honestly need, or a pattern match past PCRE2's limits. The document
// then fails with the message, whatever keyword was running: an outcome that could not be
// computed never counts as valid, not even under "not".
struct EvaluationLimit : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Steps allowed per (subschema, document value) pair before a validation is stopped. An
// honest evaluation visits each pair a few times; exponential reference fan-out does not.
inline constexpr std::size_t STEPS_PER_PAIR = 16;

// The state of one validation.
struct Eval {
    SchemaError* error = nullptr;  // null where failures are expected (anyOf, not, if)
    bool track_scope = false;      // only schemas with dynamic references need the scope
    std::vector<const Resource*> scope;
    // Work done and allowed. The limit starts small and is raised once, to the pairs of
    // subschemas and document values, when a large document needs it.
    const Json* document = nullptr;
    std::size_t nodes = 0;
    std::size_t steps = 0;
    std::size_t step_limit = 0;
    bool limit_raised = false;

    void step() {
        if (++steps > step_limit) raise_limit_or_stop();
    }
    // Raises the step limit once, or throws EvaluationLimit.
    void raise_limit_or_stop();

    // Records the message (built only when someone listens) and reports failure.
    template <class MessageBuilder>
    bool fail(MessageBuilder&& build) {
        if (error) error->message = build();
        return false;
    }
    // Add a step to the failing location while unwinding (innermost first).
    bool fail_at(const std::string& key) {
        if (error) error->location.emplace_back(std::in_place_index<0>, key);
        return false;
    }
    bool fail_at(std::size_t index) {
        if (error) error->location.emplace_back(std::in_place_index<1>, index);
        return false;
    }
};

// Silences failures below it: they are outcomes, not errors.
class Muted {
public:
    explicit Muted(Eval& eval) : eval_(eval), saved_(eval.error) { eval.error = nullptr; }
    ~Muted() { eval_.error = saved_; }
    Muted(const Muted&) = delete;
    Muted& operator=(const Muted&) = delete;

private:
    Eval& eval_;
    SchemaError* saved_;
};

// Enters a resource into the dynamic scope for the duration of an evaluation.
class ScopeEntry {
public:
    ScopeEntry(Eval& eval, const Resource* resource) : eval_(eval) {
        entered_ = eval.track_scope && (eval.scope.empty() || eval.scope.back() != resource);
        if (entered_) eval.scope.push_back(resource);
    }
    ~ScopeEntry() {
        if (entered_) eval_.scope.pop_back();
    }
    ScopeEntry(const ScopeEntry&) = delete;
    ScopeEntry& operator=(const ScopeEntry&) = delete;

private:
    Eval& eval_;
    bool entered_;
};

class Keyword {
public:
    virtual ~Keyword() = default;
    // Whether the instance satisfies the keyword; marks is non-null when an enclosing
    // schema needs to know what was evaluated.
    virtual bool apply(const Json& instance, Eval& eval, Marks* marks) const = 0;
    // Called once every node of the schema is complete (reference cycles included).
    virtual void finish() {}
    // The subschemas the keyword may apply to the instance itself (not to its members or
    // items): the edges along which a reference cycle would never end.
    virtual void in_place_subschemas(std::vector<const Node*>&) const {}
};

// Accepted JSON kinds, one bit per Json::Kind, plus floats with integral values.
class TypeSet {
public:
    static constexpr unsigned INTEGRAL_REAL = 1u << 7;
    static unsigned bit(Json::Kind kind) { return 1u << static_cast<unsigned>(kind); }

    explicit TypeSet(unsigned mask = 0) : mask_(mask) {}
    bool accepts(const Json& value) const {
        if (mask_ & bit(value.kind())) return true;
        return (mask_ & INTEGRAL_REAL) && value.is_real() && is_integral_real(value.as_real());
    }

private:
    static bool is_integral_real(double value);
    unsigned mask_;
};

struct Node {
    enum class Constant : std::uint8_t { none, always_true, always_false };

    const Json* schema = nullptr;
    const Resource* resource = nullptr;
    bool resource_root = false;
    Constant constant = Constant::none;
    bool collects_marks = false;  // has unevaluatedProperties or unevaluatedItems
    std::vector<std::unique_ptr<Keyword>> keywords;
    // Set when the node is nothing but a "type" test, so loops over items test kinds inline.
    bool type_only = false;
    TypeSet types;

    bool is_false() const { return constant == Constant::always_false; }
    bool is_true() const { return constant == Constant::always_true; }
    bool validate(const Json& instance, Eval& eval, Marks* marks) const;
};

struct CompiledSchema {
    std::vector<std::shared_ptr<const Json>> documents;
    std::vector<std::unique_ptr<Resource>> resources;
    std::vector<std::unique_ptr<Node>> nodes;
    const Node* root = nullptr;
    bool uses_dynamic_scope = false;
};

}  // namespace veldrane::contracts::schema
