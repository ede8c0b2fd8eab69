// unevaluatedProperties and unevaluatedItems: they apply to the members and items that
// no other keyword of their schema (or of its in-place subschemas) has evaluated.
#include "contracts/schema/keywords.hpp"
#include "contracts/schema/value_text.hpp"

namespace veldrane::contracts::schema {

// Applies a leftover subschema to whatever the marks do not yet show as evaluated, by member
// position for objects and by index for arrays. Other kinds of instance pass untouched. Since an
// entry counts as unevaluated if it is unmarked at this moment, keywords that mark entries must
// have run first, and marks must not be null when there are entries to visit. The two methods
// differ only in container and message.
bool UnevaluatedPropertiesKeyword::apply(const Json& instance, Eval& eval, Marks* marks) const {
    if (!instance.is_object()) return true;
    const auto& members = instance.as_object().members();
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (marks->seen(i)) continue;
        if (rest_->is_false()) {
            return eval.fail([&] {
                std::string names;
                std::size_t count = 0;
                for (std::size_t j = i; j < members.size(); ++j) {
                    if (marks->seen(j)) continue;
                    names += (names.empty() ? "" : ", ") + string_text(members[j].key);
                    ++count;
                }
                return "Unevaluated properties are not allowed (" + names + (count == 1 ? " was" : " were") +
                       " unexpected)";
            });
        }
        // The child is a separate instance with its own positions, so it gets null instead of
        // these marks.
        if (!rest_->validate(members[i].value, eval, nullptr)) return eval.fail_at(members[i].key);
        // Marking after success lets a later reader of the same marks treat this member as
        // evaluated.
        marks->mark(i);
    }
    return true;
}

bool UnevaluatedItemsKeyword::apply(const Json& instance, Eval& eval, Marks* marks) const {
    if (!instance.is_array()) return true;
    const JsonArray& items = instance.as_array();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (marks->seen(i)) continue;
        if (rest_->is_false()) {
            return eval.fail([&] {
                std::string values;
                std::size_t count = 0;
                for (std::size_t j = i; j < items.size(); ++j) {
                    if (marks->seen(j)) continue;
                    if (count < 6) values += (values.empty() ? "" : ", ") + value_text(items[j]);
                    ++count;
                }
                // With 8 leftover items, six are printed and "... 2 more" follows.
                if (count > 6) values += ", ... " + std::to_string(count - 6) + " more";
                return "Unevaluated items are not allowed (" + values + (count == 1 ? " was" : " were") +
                       " unexpected)";
            });
        }
        if (!rest_->validate(items[i], eval, nullptr)) return eval.fail_at(i);
        marks->mark(i);
    }
    return true;
}

}  // namespace veldrane::contracts::schema
