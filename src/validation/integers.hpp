// Counts and cells taken out of package documents as integers. The schemas ask for integers,
// which draft 2020-12 takes to include whole floats (2.0, -0.0); such a float stands for its
// integer here as in a layout or a bundle's metadata. A whole float past the 64-bit range
// stands for none and is refused, before any reader meets it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "contracts/json.hpp"

namespace veldrane::validation {

// The integer of object[key]. location: where the object lies, as schema messages name it
// ("world.patches.3"). CompilerError "{location}.{key}: {value} is not a 64-bit integer".
std::int64_t integer_member(const contracts::Json& object, std::string_view key, const std::string& location);

// The same, and object[key] becomes that integer in place, so that every later reader of
// the document sees an integer.
std::int64_t take_integer(contracts::Json& object, std::string_view key, const std::string& location);

}  // namespace veldrane::validation
