// The float text as the writer formed it from std::to_chars (shortest round-trip digits in
// scientific form, then rearranged): the reference that a faster digit generator must match
// byte for byte.
#pragma once

#include <string>

namespace veldrane::test_support {

// Writes the text of a finite double at `out` (room for 32 bytes) and returns its end.
char* write_reference_float_text(char* out, double value);
std::string reference_float_text(double value);

}  // namespace veldrane::test_support
