// Whole numbers out of documents, with the refusal named after the member that holds them.
#include "validation/integers.hpp"

#include <optional>

#include "contracts/error.hpp"
#include "contracts/number_text.hpp"

namespace veldrane::validation {

using contracts::Json;

// Leaves the document unchanged. The refusal shows a number's own text, while a value of another
// type appears as "the value".
std::int64_t integer_member(const Json& object, std::string_view key, const std::string& location) {
    const Json& value = object.at(key);
    const std::optional<std::int64_t> integer = contracts::whole_integer(value);
    contracts::require(integer.has_value(), [&] {
        const std::string shown = value.is_number() ? contracts::number_text(value) : "the value";
        return location + "." + std::string(key) + ": " + shown + " is not a 64-bit integer";
    });
    return *integer;
}

std::int64_t take_integer(Json& object, std::string_view key, const std::string& location) {
    const std::int64_t integer = integer_member(object, key, location);
    // Reached only once the value has proved to be a 64-bit integer, so a refused member keeps
    // what it held. A float 2.0 is replaced by the integer 2.
    object.at(key) = Json(static_cast<long long>(integer));
    return integer;
}

}  // namespace veldrane::validation
