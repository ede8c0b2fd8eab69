// Numbers inside messages and console lines.
#pragma once

#include <cstdint>
#include <string>

#include "contracts/json.hpp"

namespace veldrane::contracts {

// A document number in a message: integers in decimal, floats as the canonical writer.
std::string number_text(const Json& number);
// A pair of integers: "(3, 4)".
std::string pair_text(std::int64_t first, std::int64_t second);
// Six significant digits as C's %g (45, 30.5, 12.3457, 1.25e-05); with_sign adds "+"
// before zero and positive values.
std::string general_format(double value, bool with_sign = false);

}  // namespace veldrane::contracts
