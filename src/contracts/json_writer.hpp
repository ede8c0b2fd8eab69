// Canonical JSON: sorted keys, no white space, minimal escapes, UTF-8, shortest
// round-trip floats, one final line feed. Equal values always give equal bytes.
#pragma once

#include <string>

#include "contracts/json.hpp"

namespace veldrane::contracts {

// The canonical bytes; a non-finite float is an internal fault (std::logic_error).
std::string json_bytes(const Json& value);
// A float exactly as json_bytes writes it (100.0, 1e-05, -0.0).
std::string float_text(double value);

}  // namespace veldrane::contracts
