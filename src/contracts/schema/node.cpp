// Evaluation of one compiled node: its constant outcome or its keywords in order, with
// evaluated-location marks kept only where an unevaluated* keyword reads them.
#include "contracts/schema/node.hpp"

#include <cmath>
#include <optional>

#include "contracts/schema/value_text.hpp"

namespace veldrane::contracts::schema {

bool TypeSet::is_integral_real(double value) { return std::isfinite(value) && std::floor(value) == value; }

bool Node::validate(const Json& instance, Eval& eval, Marks* marks) const {
    if (constant != Constant::none) {
        if (constant == Constant::always_true) return true;
        return eval.fail([&] { return "False schema does not allow " + value_text(instance); });
    }
    eval.step();
    std::optional<ScopeEntry> entry;
    if (resource_root && eval.track_scope) entry.emplace(eval, resource);
    if (collects_marks && (instance.is_object() || instance.is_array())) {
        // Only what this node's own keywords evaluated counts for its unevaluated* keywords.
        Marks own(instance.is_object() ? instance.as_object().size() : instance.as_array().size());
        for (const auto& keyword : keywords)
            if (!keyword->apply(instance, eval, &own)) return false;
        if (marks) marks->merge(own);
        return true;
    }
    for (const auto& keyword : keywords)
        if (!keyword->apply(instance, eval, marks)) return false;
    return true;
}

}  // namespace veldrane::contracts::schema
