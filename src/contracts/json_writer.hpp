// Canonical JSON: sorted keys, no white space, minimal escapes, UTF-8, shortest
// round-trip floats, one final line feed. Equal values always give equal bytes.
#pragma once

#include <cstddef>
#include <string>

#include "contracts/json.hpp"

namespace veldrane::contracts {

// The canonical bytes; a non-finite float is an internal fault (std::logic_error).
std::string json_bytes(const Json& value);
// A float exactly as json_bytes writes it (100.0, 1e-05, -0.0).
std::string float_text(double value);

// Room that write_float_text needs at its output.
inline constexpr std::size_t MAX_FLOAT_TEXT = 32;
// Writes the text of float_text at `out` and returns its end; `out` needs room for
// MAX_FLOAT_TEXT bytes. For streaming a grid of heights straight into a caller's buffer.
// A non-finite value is an internal fault (std::logic_error).
char* write_float_text(char* out, double value);

}  // namespace veldrane::contracts
