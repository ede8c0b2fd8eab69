// The program's one JSON value: null, boolean, 64-bit integer, double, string, array and
// object (members in document order). Integers and floats stay distinct kinds; equality is
// deep and numeric (2 == 2.0). A value is 16 bytes, so parsed heightfields stay compact.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contracts/large_buffer.hpp"

namespace veldrane::contracts {

class Json;
class JsonObject;
using JsonArray = std::vector<Json, LargeAllocator<Json>>;  // parsed arrays of megabytes take huge pages

class Json {
public:
    enum class Kind : std::uint8_t { null, boolean, integer, real, string, array, object };

    Json() noexcept : kind_(Kind::null), integer_(0) {}
    Json(std::nullptr_t) noexcept : Json() {}
    Json(bool value) noexcept : kind_(Kind::boolean), boolean_(value) {}
    Json(int value) noexcept : kind_(Kind::integer), integer_(value) {}
    Json(long value) noexcept : kind_(Kind::integer), integer_(value) {}
    Json(long long value) noexcept : kind_(Kind::integer), integer_(value) {}
    Json(unsigned value) noexcept : kind_(Kind::integer), integer_(value) {}
    Json(unsigned long value) noexcept : kind_(Kind::integer), integer_(static_cast<std::int64_t>(value)) {}
    Json(double value) noexcept : kind_(Kind::real), real_(value) {}
    Json(const char* value);
    Json(std::string_view value);
    Json(std::string value);
    Json(JsonArray value);
    Json(JsonObject value);

    Json(const Json& other);
    Json(Json&& other) noexcept : kind_(other.kind_), integer_(other.integer_) { other.kind_ = Kind::null; }
    Json& operator=(const Json& other);
    Json& operator=(Json&& other) noexcept;
    // Scalars own nothing: keep their destruction inline, it runs once per number.
    ~Json() {
        if (kind_ >= Kind::string) release();
    }

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::null; }
    bool is_bool() const { return kind_ == Kind::boolean; }
    bool is_integer() const { return kind_ == Kind::integer; }
    bool is_real() const { return kind_ == Kind::real; }
    bool is_number() const { return kind_ == Kind::integer || kind_ == Kind::real; }
    bool is_string() const { return kind_ == Kind::string; }
    bool is_array() const { return kind_ == Kind::array; }
    bool is_object() const { return kind_ == Kind::object; }

    // Accessors check the kind and throw std::logic_error on a mismatch: callers read
    // only what a schema has already guaranteed.
    bool as_bool() const;
    std::int64_t as_integer() const;
    double as_real() const;
    // The value of an integer or a float as a double.
    double as_number() const;
    const std::string& as_string() const;
    const JsonArray& as_array() const;
    JsonArray& as_array();
    const JsonObject& as_object() const;
    JsonObject& as_object();

    // Object shortcuts; the value must be an object.
    const Json* find(std::string_view key) const;
    const Json& at(std::string_view key) const;
    Json& at(std::string_view key);
    const Json& operator[](std::string_view key) const { return at(key); }
    // Array shortcut; the value must be an array and the index in range.
    const Json& operator[](std::size_t index) const;

    // Deep, numeric equality: an integer equals a float of the same value.
    friend bool operator==(const Json& a, const Json& b);

private:
    void release() noexcept;

    Kind kind_;
    union {
        bool boolean_;
        std::int64_t integer_;
        double real_;
        std::string* string_;
        JsonArray* array_;
        JsonObject* object_;
    };
};

struct JsonMember {
    std::string key;
    Json value;
};

// Members in insertion order; keys are unique (the strict reader refuses repeats).
class JsonObject {
public:
    JsonObject() = default;
    JsonObject(std::initializer_list<JsonMember> members);

    const Json* find(std::string_view key) const;
    Json* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // The member's value; the member must exist (a broken invariant otherwise).
    const Json& at(std::string_view key) const;
    Json& at(std::string_view key);
    // Replaces the member's value, or appends the member when it is new.
    Json& set(std::string_view key, Json value);
    bool erase(std::string_view key);

    std::size_t size() const { return members_.size(); }
    bool empty() const { return members_.empty(); }
    void reserve(std::size_t n) { members_.reserve(n); }
    auto begin() const { return members_.begin(); }
    auto end() const { return members_.end(); }
    auto begin() { return members_.begin(); }
    auto end() { return members_.end(); }
    // Appends without looking for an earlier member of the same key (the reader checks).
    void append_unchecked(std::string key, Json value);
    std::vector<JsonMember>& members() { return members_; }
    const std::vector<JsonMember>& members() const { return members_; }

private:
    std::vector<JsonMember> members_;
};

// The integer a number stands for: an integer as it is, a float of a whole value inside the
// 64-bit range (2.0, -0.0) as that integer; nothing for any other value or kind. Schemas
// admit whole floats where they ask for integers.
std::optional<std::int64_t> whole_integer(const Json& value);

// Number kinds in arithmetic on document values: two integers give an integer, any float
// operand a float. Integer overflow raises std::overflow_error.
Json json_add(const Json& a, const Json& b);
Json json_subtract(const Json& a, const Json& b);
Json json_multiply(const Json& a, const Json& b);

}  // namespace veldrane::contracts
