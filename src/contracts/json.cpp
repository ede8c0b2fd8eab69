// The JSON value: ownership, kind-checked access, deep numeric equality and the
// integer/float arithmetic rule for values taken from documents.
#include "contracts/json.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace veldrane::contracts {

namespace {

// Not returning lets as_number end in this call without a return statement after it.
[[noreturn]] void wrong_kind(const char* wanted) {
    throw std::logic_error(std::string("JSON value is not ") + wanted);
}

}  // namespace

// Going through set means a repeated key keeps its first position and takes the last value: {a:1,
// b:2, a:3} becomes {a:3, b:2}.
JsonObject::JsonObject(std::initializer_list<JsonMember> members) {
    members_.reserve(members.size());
    for (const auto& member : members) set(member.key, member.value);
}

// A linear scan, so the first match wins. The pointer goes into the member vector and is stale
// once a member is appended beyond capacity or erased.
const Json* JsonObject::find(std::string_view key) const {
    for (const auto& member : members_)
        if (member.key == key) return &member.value;
    return nullptr;
}

Json* JsonObject::find(std::string_view key) {
    for (auto& member : members_)
        if (member.key == key) return &member.value;
    return nullptr;
}

const Json& JsonObject::at(std::string_view key) const {
    if (const Json* value = find(key)) return *value;
    throw std::logic_error("JSON object has no member " + std::string(key));
}

Json& JsonObject::at(std::string_view key) {
    if (Json* value = find(key)) return *value;
    throw std::logic_error("JSON object has no member " + std::string(key));
}

// The value is taken by value, so even a copy of one of this object's own members is finished
// before push_back may reallocate. The returned reference lasts only until the members next move.
Json& JsonObject::set(std::string_view key, Json value) {
    if (Json* existing = find(key)) {
        *existing = std::move(value);
        return *existing;
    }
    members_.push_back(JsonMember{std::string(key), std::move(value)});
    return members_.back().value;
}

bool JsonObject::erase(std::string_view key) {
    auto it = std::find_if(members_.begin(), members_.end(), [&](const JsonMember& m) { return m.key == key; });
    if (it == members_.end()) return false;
    // Later members shift down one place, which keeps the order but invalidates pointers to them.
    members_.erase(it);
    return true;
}

// Skipping the search keeps building an object of n members linear. The caller must rule out
// repeats, because find would only ever reach the first.
void JsonObject::append_unchecked(std::string key, Json value) {
    members_.push_back(JsonMember{std::move(key), std::move(value)});
}

// Without this overload a string literal would turn into a boolean, since pointer to bool is a
// standard conversion and beats the one to string_view. The pointer must not be null.
Json::Json(const char* value) : kind_(Kind::string) { string_ = new std::string(value); }
Json::Json(std::string_view value) : kind_(Kind::string) { string_ = new std::string(value); }
Json::Json(std::string value) : kind_(Kind::string) { string_ = new std::string(std::move(value)); }
Json::Json(JsonArray value) : kind_(Kind::array) { array_ = new JsonArray(std::move(value)); }
Json::Json(JsonObject value) : kind_(Kind::object) { object_ = new JsonObject(std::move(value)); }

// Copying integer_ carries the union's eight bytes, which is enough for a boolean or a double. For
// the owning kinds the switch replaces the copied pointer with a deep copy, or two values would
// delete the same object.
Json::Json(const Json& other) : kind_(other.kind_), integer_(other.integer_) {
    switch (kind_) {
        case Kind::string: string_ = new std::string(*other.string_); break;
        case Kind::array: array_ = new JsonArray(*other.array_); break;
        case Kind::object: object_ = new JsonObject(*other.object_); break;
        default: break;
    }
}

Json& Json::operator=(const Json& other) {
    // The copy is complete before anything is released, so a failed allocation leaves this value
    // unchanged, and assigning an element of this value's own array works.
    if (this != &other) *this = Json(other);
    return *this;
}

Json& Json::operator=(Json&& other) noexcept {
    if (this != &other) {
        release();
        kind_ = other.kind_;
        integer_ = other.integer_;
        // The payload now belongs to this value; as null, the source has nothing to delete.
        other.kind_ = Kind::null;
    }
    return *this;
}

void Json::release() noexcept {
    switch (kind_) {
        case Kind::string: delete string_; break;
        case Kind::array: delete array_; break;
        case Kind::object: delete object_; break;
        default: break;
    }
    // Forgetting the kind makes a second release do nothing.
    kind_ = Kind::null;
}

bool Json::as_bool() const {
    if (kind_ != Kind::boolean) wrong_kind("a boolean");
    return boolean_;
}

std::int64_t Json::as_integer() const {
    if (kind_ != Kind::integer) wrong_kind("an integer");
    return integer_;
}

double Json::as_real() const {
    if (kind_ != Kind::real) wrong_kind("a float");
    return real_;
}

double Json::as_number() const {
    // Above 2^53 this can round: 9007199254740993 becomes 9007199254740992.0.
    if (kind_ == Kind::integer) return static_cast<double>(integer_);
    if (kind_ == Kind::real) return real_;
    wrong_kind("a number");
}

const std::string& Json::as_string() const {
    if (kind_ != Kind::string) wrong_kind("a string");
    return *string_;
}

const JsonArray& Json::as_array() const {
    if (kind_ != Kind::array) wrong_kind("an array");
    return *array_;
}

JsonArray& Json::as_array() {
    if (kind_ != Kind::array) wrong_kind("an array");
    return *array_;
}

const JsonObject& Json::as_object() const {
    if (kind_ != Kind::object) wrong_kind("an object");
    return *object_;
}

JsonObject& Json::as_object() {
    if (kind_ != Kind::object) wrong_kind("an object");
    return *object_;
}

// An absent key gives null, but a value that is not an object throws.
const Json* Json::find(std::string_view key) const { return as_object().find(key); }
const Json& Json::at(std::string_view key) const { return as_object().at(key); }
Json& Json::at(std::string_view key) { return as_object().at(key); }

const Json& Json::operator[](std::size_t index) const {
    const JsonArray& items = as_array();
    if (index >= items.size()) throw std::logic_error("JSON array index out of range");
    return items[index];
}

namespace {

// Exact comparison of an integer with a double, without rounding the integer.
bool integer_equals_real(std::int64_t i, double d) {
    // The negated form also turns away NaN, which fails both comparisons. The upper bound, 2^63,
    // is excluded because it does not fit, and casting it would be undefined.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
    auto truncated = static_cast<std::int64_t>(d);
    // 2.5 truncates to 2 and fails the first test. For 9007199254740993 against 9007199254740992.0
    // the second test says unequal, where rounding the integer would have said equal.
    return static_cast<double>(truncated) == d && truncated == i;
}

}  // namespace

std::optional<std::int64_t> whole_integer(const Json& value) {
    if (value.is_integer()) return value.as_integer();
    if (!value.is_real()) return std::nullopt;
    const double d = value.as_real();
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
    const auto truncated = static_cast<std::int64_t>(d);
    if (static_cast<double>(truncated) != d) return std::nullopt;
    return truncated;
}

bool operator==(const Json& a, const Json& b) {
    using Kind = Json::Kind;
    if (a.is_number() && b.is_number()) {
        if (a.kind_ == Kind::integer && b.kind_ == Kind::integer) return a.integer_ == b.integer_;
        // Plain double comparison: 0.0 equals -0.0, and NaN equals nothing.
        if (a.kind_ == Kind::real && b.kind_ == Kind::real) return a.real_ == b.real_;
        if (a.kind_ == Kind::integer) return integer_equals_real(a.integer_, b.real_);
        return integer_equals_real(b.integer_, a.real_);
    }
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case Kind::null: return true;
        case Kind::boolean: return a.boolean_ == b.boolean_;
        case Kind::string: return *a.string_ == *b.string_;
        case Kind::array: return *a.array_ == *b.array_;
        case Kind::object: {
            const JsonObject& x = *a.object_;
            const JsonObject& y = *b.object_;
            // Member order does not count. With equal sizes and unique keys, finding each member
            // of x in y is enough.
            if (x.size() != y.size()) return false;
            for (const auto& member : x) {
                const Json* other = y.find(member.key);
                if (!other || !(member.value == *other)) return false;
            }
            return true;
        }
        default: return false;
    }
}

namespace {

template <class IntegerOp, class RealOp>
Json combine(const Json& a, const Json& b, IntegerOp integer_op, RealOp real_op) {
    if (a.is_integer() && b.is_integer()) {
        std::int64_t result;
        // The operation returns true on overflow, when the result holds only the wrapped bits.
        if (integer_op(a.as_integer(), b.as_integer(), &result))
            throw std::overflow_error("Integer overflow in arithmetic on document values");
        return Json(static_cast<long long>(result));
    }
    // A single float operand is enough to come here, so 2 + 0.5 gives 2.5; an operand that is no
    // number throws in as_number.
    return Json(real_op(a.as_number(), b.as_number()));
}

}  // namespace

Json json_add(const Json& a, const Json& b) {
    return combine(a, b, [](auto x, auto y, auto* r) { return __builtin_add_overflow(x, y, r); },
                   [](double x, double y) { return x + y; });
}

// The kind follows the operands, not the result: 2 - 2 is the integer 0, 2 - 2.0 the float 0.0.
Json json_subtract(const Json& a, const Json& b) {
    return combine(a, b, [](auto x, auto y, auto* r) { return __builtin_sub_overflow(x, y, r); },
                   [](double x, double y) { return x - y; });
}

// 4294967296 * 4294967296 is 2^64 and throws, while the same product with one factor as a float
// gives 18446744073709551616.0.
Json json_multiply(const Json& a, const Json& b) {
    return combine(a, b, [](auto x, auto y, auto* r) { return __builtin_mul_overflow(x, y, r); },
                   [](double x, double y) { return x * y; });
}

}  // namespace veldrane::contracts
