// "$ref" and "$dynamicRef" at run time. A dynamic
// reference whose initial target carries a "$dynamicAnchor" of the same name goes to the
// outermost resource in the dynamic scope that declares that anchor.
#include "contracts/schema/keywords.hpp"

namespace veldrane::contracts::schema {

namespace {

// Restores the hop count when a reference has been followed.
class HopGuard {
public:
    HopGuard(Eval& eval, const Json& instance)
        : eval_(eval), saved_instance_(eval.hop_instance), saved_hops_(eval.hops) {
        if (eval.hop_instance == &instance) {
            // Following more references than there are nodes without moving into the
            // document must revisit a node on the same instance: it would never end.
            if (++eval.hops > eval.hop_limit)
                throw std::logic_error("Schema references loop without reaching a keyword that ends them");
        } else {
            eval.hop_instance = &instance;
            eval.hops = 1;
        }
    }
    ~HopGuard() {
        eval_.hop_instance = saved_instance_;
        eval_.hops = saved_hops_;
    }
    HopGuard(const HopGuard&) = delete;
    HopGuard& operator=(const HopGuard&) = delete;

private:
    Eval& eval_;
    const Json* saved_instance_;
    std::size_t saved_hops_;
};

}  // namespace

bool follow_reference(const Node* target, const Json& instance, Eval& eval, Marks* marks) {
    HopGuard hop(eval, instance);
    ScopeEntry entry(eval, target->resource);
    return target->validate(instance, eval, marks);
}

bool RefKeyword::apply(const Json& instance, Eval& eval, Marks* marks) const {
    return follow_reference(target_, instance, eval, marks);
}

bool DynamicRefKeyword::apply(const Json& instance, Eval& eval, Marks* marks) const {
    const Node* target = initial_;
    if (!anchor_.empty()) {
        for (const Resource* resource : eval.scope) {
            if (const Node* node = resource->dynamic_node(anchor_)) {
                target = node;
                break;
            }
        }
    }
    return follow_reference(target, instance, eval, marks);
}

}  // namespace veldrane::contracts::schema
