// "$ref" and "$dynamicRef" at run time. A dynamic reference whose initial target carries a
// "$dynamicAnchor" of the same name goes to the outermost resource in the dynamic scope
// that declares that anchor. Following never loops: preparation refuses reference cycles
// that stay on one instance.
#include "contracts/schema/keywords.hpp"

namespace veldrane::contracts::schema {

bool follow_reference(const Node* target, const Json& instance, Eval& eval, Marks* marks) {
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
