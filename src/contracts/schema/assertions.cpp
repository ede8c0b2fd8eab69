// Keywords that test one instance on its own: type, enum, const, bounds, multiples, sizes,
// patterns, uniqueness and required members.
#include <cmath>
#include <unordered_map>

#include "contracts/schema/keywords.hpp"
#include "contracts/schema/numbers.hpp"
#include "contracts/schema/value_text.hpp"

namespace veldrane::contracts::schema {

namespace {

// Tests an instance against values fixed in the schema, without descending into subschemas. Each
// apply returns true on success; otherwise it hands eval.fail a callable that builds the message,
// so a passing check never pays for the text. Bounds, multiples, sizes, patterns, uniqueness and
// required members pass instances of a kind they do not concern, so a schema that wants a certain
// kind must also say so with "type". Type names are folded into a bit mask, and the wording of
// type errors is shared with the fast path of ItemsKeyword.
unsigned type_bits(const std::string& name) {
    using Kind = Json::Kind;
    if (name == "null") return TypeSet::bit(Kind::null);
    if (name == "boolean") return TypeSet::bit(Kind::boolean);
    if (name == "integer") return TypeSet::bit(Kind::integer) | TypeSet::INTEGRAL_REAL;
    if (name == "number") return TypeSet::bit(Kind::integer) | TypeSet::bit(Kind::real);
    if (name == "string") return TypeSet::bit(Kind::string);
    if (name == "array") return TypeSet::bit(Kind::array);
    if (name == "object") return TypeSet::bit(Kind::object);
    throw std::logic_error("Unknown type name " + name);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). The two bytes C3 A9 count as
// one, because A9 & C0 is 80.
std::size_t code_points(const std::string& text) {
    std::size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

}  // namespace

// Takes a single name or an array of names. The bits are joined with or, so repeated names or the
// overlap of "integer" and "number" do no harm.
TypeSet type_set(const Json& types) {
    unsigned mask = 0;
    if (types.is_string()) {
        mask = type_bits(types.as_string());
    } else {
        for (const Json& name : types.as_array()) mask |= type_bits(name.as_string());
    }
    return TypeSet(mask);
}

// The names keep the order of the schema, which the mask of type_set could not give back; hence
// the original value is needed here.
std::string type_message(const Json& instance, const Json& types) {
    std::string names;
    if (types.is_string()) {
        names = string_text(types.as_string());
    } else {
        for (const Json& name : types.as_array()) {
            if (!names.empty()) names += ", ";
            names += string_text(name.as_string());
        }
    }
    return value_text(instance) + " is not of type " + names;
}

bool TypeKeyword::apply(const Json& instance, Eval& eval, Marks*) const {
    if (set_.accepts(instance)) return true;
    return eval.fail([&] { return type_message(instance, types_); });
}

// Compares in order and stops at the first equal value; an empty list accepts nothing.
bool EnumKeyword::apply(const Json& instance, Eval& eval, Marks*) const {
    for (const Json& value : values_.as_array())
        if (value == instance) return true;
    return eval.fail([&] { return value_text(instance) + " is not one of " + value_text(values_); });
}

bool ConstKeyword::apply(const Json& instance, Eval& eval, Marks*) const {
    if (value_ == instance) return true;
    return eval.fail([&] { return value_text(value_) + " was expected"; });
}

bool BoundKeyword::apply(const Json& instance, Eval& eval, Marks*) const {
    if (!instance.is_number()) return true;
    // The sign gives the order: negative when the instance lies below the bound, zero when equal.
    // An instance of 5 against a bound of 5 passes minimum and fails exclusive_minimum.
    int order = compare_numbers(instance, bound_);
    // Doubles as the verdict: it stays null unless the bound is broken, and is otherwise the
    // middle of the message.
    const char* relation = nullptr;
    switch (kind_) {
        case Kind::minimum: relation = order < 0 ? " is less than the minimum of " : nullptr; break;
        case Kind::maximum: relation = order > 0 ? " is greater than the maximum of " : nullptr; break;
        case Kind::exclusive_minimum:
            relation = order <= 0 ? " is less than or equal to the minimum of " : nullptr;
            break;
        case Kind::exclusive_maximum:
            relation = order >= 0 ? " is greater than or equal to the maximum of " : nullptr;
            break;
    }
    if (relation == nullptr) return true;
    return eval.fail([&] { return value_text(instance) + relation + value_text(bound_); });
}

bool MultipleOfKeyword::apply(const Json& instance, Eval& eval, Marks*) const {
    if (!instance.is_number() || is_multiple_of(instance, divisor_)) return true;
    return eval.fail([&] { return value_text(instance) + " is not a multiple of " + value_text(divisor_); });
}

// One class serves six keywords: target_ picks what is measured, and is_minimum_ picks the
// direction in which limit_ is read.
bool SizeKeyword::apply(const Json& instance, Eval& eval, Marks*) const {
    std::uint64_t size;
    const char* shortfall;
    const char* excess;
    switch (target_) {
        case Target::string:
            if (!instance.is_string()) return true;
            // String length is in code points and not bytes, so non-ASCII text is not charged
            // extra.
            size = code_points(instance.as_string());
            shortfall = "is too short";
            excess = "is too long";
            break;
        case Target::array:
            if (!instance.is_array()) return true;
            size = instance.as_array().size();
            shortfall = "is too short";
            excess = "is too long";
            break;
        case Target::object:
        default:
            if (!instance.is_object()) return true;
            size = instance.as_object().size();
            shortfall = "does not have enough properties";
            excess = "has too many properties";
            break;
    }
    if (is_minimum_ ? size >= limit_ : size <= limit_) return true;
    return eval.fail([&] {
        // Two limits get plainer wording: a minimum of 1 can only be missed by an empty value, and
        // a maximum of 0 can only be met by one.
        const char* what = is_minimum_ ? (limit_ == 1 ? "should be non-empty" : shortfall)
                                       : (limit_ == 0 ? "is expected to be empty" : excess);
        return value_text(instance) + " " + what;
    });
}

bool PatternKeyword::apply(const Json& instance, Eval& eval, Marks*) const {
    if (!instance.is_string() || regex_.search(instance.as_string())) return true;
    return eval.fail([&] { return value_text(instance) + " does not match " + string_text(regex_.pattern()); });
}

bool UniqueItemsKeyword::apply(const Json& instance, Eval& eval, Marks*) const {
    if (!instance.is_array()) return true;
    const JsonArray& items = instance.as_array();
    if (items.size() < 2) return true;
    // Maps each hash to the indices of earlier items. A multimap is needed because different
    // values may share a hash and all of them must stay findable.
    std::unordered_multimap<std::size_t, std::size_t> seen;
    seen.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::size_t hash = json_hash(items[i]);
        // Equal hashes only nominate candidates; the comparison below decides. For [1, 2, 1] the
        // third item finds index 0 and fails. This relies on json_hash giving equal values equal
        // hashes.
        auto [first, last] = seen.equal_range(hash);
        for (auto it = first; it != last; ++it)
            if (items[it->second] == items[i])
                return eval.fail([&] { return value_text(instance) + " has non-unique elements"; });
        // Inserted after the search, so an item is never compared with itself.
        seen.emplace(hash, i);
    }
    return true;
}

// Stops at the first missing name, so the message names one property even when several are absent.
bool RequiredKeyword::apply(const Json& instance, Eval& eval, Marks*) const {
    if (!instance.is_object()) return true;
    const JsonObject& object = instance.as_object();
    for (const Json& name : names_.as_array())
        if (!object.contains(name.as_string()))
            return eval.fail([&] { return string_text(name.as_string()) + " is a required property"; });
    return true;
}

// An entry matters only when its key is present in the instance; then all names in its array must
// be present too.
bool DependentRequiredKeyword::apply(const Json& instance, Eval& eval, Marks*) const {
    if (!instance.is_object()) return true;
    const JsonObject& object = instance.as_object();
    for (const auto& dependency : dependencies_.as_object()) {
        // Schema-valued entries belong to "dependencies" and are applied elsewhere.
        if (!dependency.value.is_array() || !object.contains(dependency.key)) continue;
        for (const Json& name : dependency.value.as_array())
            if (!object.contains(name.as_string()))
                return eval.fail([&] {
                    return string_text(name.as_string()) + " is a dependency of " + string_text(dependency.key);
                });
    }
    return true;
}

}  // namespace veldrane::contracts::schema
