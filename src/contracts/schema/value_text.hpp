// Brief renderings of document values inside validation messages, in the manner of a
// Python repr: strings in apostrophes, numbers as the canonical writer, long arrays and
// objects cut short ("[1, 2, 3, 4, 5, 6, ... 3994 more]").
#pragma once

#include <string>
#include <string_view>

#include "contracts/json.hpp"

namespace veldrane::contracts::schema {

std::string value_text(const Json& value);
// A text in the quoted form of refused paths, cut short after 60 bytes.
std::string string_text(std::string_view text);

}  // namespace veldrane::contracts::schema
