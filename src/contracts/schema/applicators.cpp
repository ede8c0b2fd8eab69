// Keywords that apply subschemas: to the same instance (allOf, anyOf, oneOf, not, if,
// dependentSchemas) or to its members and items. Failures of subschemas that are outcomes
// rather than errors (anyOf branches, not, if, contains) are muted.
#include <algorithm>

#include "contracts/schema/keywords.hpp"
#include "contracts/schema/value_text.hpp"

namespace veldrane::contracts::schema {

// Runs the subschemas of one keyword and combines their verdicts, on the instance itself or on its
// members and items. Each apply takes an Eval for failures and an optional Marks that records, by
// index, which members or items were evaluated; null means the caller does not need the record.
// The anyOf, oneOf and if keywords collect marks in a scratch copy, so a branch that fails leaves
// nothing behind, while allOf writes straight through because one failing branch fails the whole
// keyword. Keywords for objects or arrays pass instances of other kinds.
bool AllOfKeyword::apply(const Json& instance, Eval& eval, Marks* marks) const {
    for (const Node* branch : branches_)
        if (!branch->validate(instance, eval, marks)) return false;
    return true;
}

bool AnyOfKeyword::apply(const Json& instance, Eval& eval, Marks* marks) const {
    bool any = false;
    {
        // The mute must end before eval.fail below, or the keyword's own error would be silenced
        // along with those of its branches.
        Muted muted(eval);
        for (const Node* branch : branches_) {
            // Without marks the first passing branch settles the result, so the remaining branches
            // are skipped.
            if (marks == nullptr) {
                if (branch->validate(instance, eval, nullptr)) return true;
                continue;
            }
            // Every passing branch contributes what it evaluated, so none is skipped.
            Marks branch_marks(marks->size());
            if (branch->validate(instance, eval, &branch_marks)) {
                any = true;
                marks->merge(branch_marks);
            }
        }
    }
    if (any) return true;
    return eval.fail([&] { return value_text(instance) + " is not valid under any of the given schemas"; });
}

bool OneOfKeyword::apply(const Json& instance, Eval& eval, Marks* marks) const {
    // Holds at most two branches: one is the passing outcome, and a second is enough to fail and
    // to be named in the message.
    std::vector<const Node*> passing;
    std::optional<Marks> passing_marks;
    {
        Muted muted(eval);
        for (const Node* branch : branches_) {
            std::optional<Marks> branch_marks;
            if (marks) branch_marks.emplace(marks->size());
            if (!branch->validate(instance, eval, branch_marks ? &*branch_marks : nullptr)) continue;
            passing.push_back(branch);
            if (passing.size() > 1) break;
            // Reached only for the first passing branch, since a second one breaks out above. The
            // marks are therefore those of the sole match when the keyword passes.
            passing_marks = std::move(branch_marks);
        }
    }
    if (passing.size() == 1) {
        if (marks) marks->merge(*passing_marks);
        return true;
    }
    return eval.fail([&] {
        if (passing.empty()) return value_text(instance) + " is not valid under any of the given schemas";
        return value_text(instance) + " is valid under each of " + value_text(*passing[0]->schema) + ", " +
               value_text(*passing[1]->schema);
    });
}

// The negated schema runs without marks: when this keyword passes, that schema has failed, so it
// has evaluated nothing that could count.
bool NotKeyword::apply(const Json& instance, Eval& eval, Marks*) const {
    bool negated_holds;
    {
        Muted muted(eval);
        negated_holds = negated_->validate(instance, eval, nullptr);
    }
    if (!negated_holds) return true;
    return eval.fail([&] { return value_text(instance) + " should not be valid under " + value_text(*negated_->schema); });
}

bool ConditionalKeyword::apply(const Json& instance, Eval& eval, Marks* marks) const {
    bool holds;
    {
        // Only the condition is muted, because its failure merely selects "else". The chosen
        // branch runs after this block, so its errors are reported.
        Muted muted(eval);
        if (marks) {
            Marks condition_marks(marks->size());
            holds = condition_->validate(instance, eval, &condition_marks);
            // A condition that holds contributes its marks even when there is no "then"; one that
            // fails contributes none.
            if (holds) marks->merge(condition_marks);
        } else {
            holds = condition_->validate(instance, eval, nullptr);
        }
    }
    // A missing branch is a null pointer and passes, so an "if" without "then" or "else" never
    // fails.
    const Node* branch = holds ? then_ : else_;
    return branch == nullptr || branch->validate(instance, eval, marks);
}

bool DependentSchemasKeyword::apply(const Json& instance, Eval& eval, Marks* marks) const {
    if (!instance.is_object()) return true;
    const JsonObject& object = instance.as_object();
    for (const auto& [name, dependent] : dependents_)
        if (object.contains(name) && !dependent->validate(instance, eval, marks)) return false;
    return true;
}

// Repeats the name tests of apply without validating values, so the message can tell extras from
// known members.
bool MembersKeyword::matched(const std::string& key) const {
    if (properties_.find(key) != properties_.end()) return true;
    for (const auto& [regex, node] : patterns_)
        if (regex.search(key)) return true;
    return false;
}

// Lists all unmatched members, although apply stops at the first one. With patterns present the
// wording speaks of regexes instead, and one extra gives "does" or "was" where two give "do" or
// "were".
std::string MembersKeyword::unexpected_message(const JsonObject& object) const {
    std::vector<std::string> extras;
    for (const auto& member : object)
        if (!matched(member.key)) extras.push_back(string_text(member.key));
    std::string names;
    for (const auto& extra : extras) names += (names.empty() ? "" : ", ") + extra;
    if (!patterns_.empty()) {
        std::string regexes;
        for (const auto& [regex, node] : patterns_)
            regexes += (regexes.empty() ? "" : ", ") + string_text(regex.pattern());
        return names + (extras.size() == 1 ? " does" : " do") + " not match any of the regexes: " + regexes;
    }
    return "Additional properties are not allowed (" + names + (extras.size() == 1 ? " was" : " were") +
           " unexpected)";
}

// A member is checked by its named property and by every pattern that matches its key; additional_
// applies only if none of these did. Values are validated with null marks, since marks index the
// members of this object and not those of the value.
bool MembersKeyword::apply(const Json& instance, Eval& eval, Marks* marks) const {
    if (!instance.is_object()) return true;
    const auto& members = instance.as_object().members();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& [key, value] = members[i];
        bool is_matched = false;
        if (auto it = properties_.find(key); it != properties_.end()) {
            is_matched = true;
            if (!it->second->validate(value, eval, nullptr)) return eval.fail_at(key);
        }
        for (const auto& [regex, node] : patterns_) {
            if (!regex.search(key)) continue;
            is_matched = true;
            if (!node->validate(value, eval, nullptr)) return eval.fail_at(key);
        }
        if (!is_matched) {
            // With no "additionalProperties" the member stays unmarked, which leaves it for
            // unevaluatedProperties to judge.
            if (additional_ == nullptr) continue;
            if (additional_->is_false())
                return eval.fail([&] { return unexpected_message(instance.as_object()); });
            if (!additional_->validate(value, eval, nullptr)) return eval.fail_at(key);
        }
        if (marks) marks->mark(i);
    }
    return true;
}

bool PropertyNamesKeyword::apply(const Json& instance, Eval& eval, Marks*) const {
    if (!instance.is_object()) return true;
    // Each key is wrapped as a Json string so that an ordinary schema can test it.
    for (const auto& member : instance.as_object())
        if (!names_->validate(Json(member.key), eval, nullptr)) return false;
    return true;
}

// Read here and not in the constructor, because with recursive schemas the rest node may still be
// half compiled when this keyword is built.
void ItemsKeyword::finish() { rest_type_only_ = rest_ != nullptr && rest_->type_only; }

bool ItemsKeyword::apply(const Json& instance, Eval& eval, Marks* marks) const {
    if (!instance.is_array()) return true;
    const JsonArray& items = instance.as_array();
    // An array shorter than the prefix is fine: with three prefix schemas and two items, only the
    // first two schemas run.
    std::size_t prefix = std::min(prefix_.size(), items.size());
    for (std::size_t i = 0; i < prefix; ++i) {
        if (!prefix_[i]->validate(items[i], eval, nullptr)) return eval.fail_at(i);
        if (marks) marks->mark(i);
    }
    if (rest_ == nullptr || prefix == items.size()) return true;
    if (rest_type_only_) {
        // The heightfield path: millions of numbers, one kind test each, no dispatch.
        const TypeSet types = rest_->types;
        for (std::size_t i = prefix; i < items.size(); ++i) {
            if (!types.accepts(items[i])) {
                // Reports the same text as TypeKeyword, then the index, as the general loop below
                // does through validate and fail_at.
                eval.fail([&] { return type_message(items[i], rest_->schema->at("type")); });
                return eval.fail_at(i);
            }
        }
    } else if (rest_->is_false()) {
        return eval.fail([&] {
            // With a prefix of 2 and 5 items, extra is 3 and the message shows the last three as
            // an array; a single extra is shown bare.
            std::size_t extra = items.size() - prefix;
            std::string rest = extra == 1 ? value_text(items[prefix])
                                          : value_text(Json(JsonArray(items.begin() + static_cast<std::ptrdiff_t>(prefix), items.end())));
            return "Expected at most " + std::to_string(prefix) + (prefix == 1 ? " item" : " items") +
                   " but found " + std::to_string(extra) + " extra: " + rest;
        });
    } else if (!rest_->is_true()) {
        for (std::size_t i = prefix; i < items.size(); ++i)
            if (!rest_->validate(items[i], eval, nullptr)) return eval.fail_at(i);
    }
    // Reached only when the rest schema accepted all items after the prefix, including a true
    // schema, which is not run at all.
    if (marks) marks->mark_from(prefix);
    return true;
}

bool ContainsKeyword::apply(const Json& instance, Eval& eval, Marks* marks) const {
    if (!instance.is_array()) return true;
    const JsonArray& items = instance.as_array();
    // Without a minimum one match is required; an explicit minimum of 0 lets an array with no
    // match pass.
    std::uint64_t wanted_count = minimum_.value_or(1);
    std::uint64_t count = 0;
    {
        Muted muted(eval);
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!wanted_->validate(items[i], eval, nullptr)) continue;
            ++count;
            // Marks need every matching item, so the early exit is only for calls without them.
            // With a maximum of 2 the loop stops at the third match.
            if (marks) {
                marks->mark(i);
            } else if (maximum_ ? count > *maximum_ : count >= wanted_count) {
                break;  // the outcome can no longer change
            }
        }
    }
    if (count < wanted_count) {
        return eval.fail([&] {
            if (!minimum_) return value_text(instance) + " does not contain items matching the given schema";
            return "Too few items match the given schema (expected at least " + std::to_string(*minimum_) +
                   " but only " + std::to_string(count) + " matched)";
        });
    }
    if (maximum_ && count > *maximum_) {
        return eval.fail([&] {
            return "Too many items match the given schema (expected at most " + std::to_string(*maximum_) + ")";
        });
    }
    return true;
}

}  // namespace veldrane::contracts::schema
