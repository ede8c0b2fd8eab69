// The console lines that report a finished command.
#pragma once

#include <ostream>
#include <string_view>

#include "contracts/json.hpp"

namespace veldrane::cli {

// The counts line, the common sea level lines of a normalising version 2 result, then one
// line per warning. `verb` is "Compiled" or "Validated".
void print_summary(std::ostream& out, std::string_view verb, const contracts::Json& summary);

}  // namespace veldrane::cli
