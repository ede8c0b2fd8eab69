// Strict JSON reading: RFC 4627 encoding detection, RFC 8259 syntax, no duplicate keys,
// no non-finite numbers, exact nearest-double conversion, integers and floats distinct.
#pragma once

#include <filesystem>
#include <string_view>

#include "contracts/json.hpp"

namespace veldrane::contracts {

// Deepest nesting of arrays and objects the reader accepts.
inline constexpr int MAX_JSON_DEPTH = 1000;

// Failures raise CompilerError "{label}: {reason}".
Json decode_json(std::string_view bytes, std::string_view label);
// Reads the whole file; the label is the path's text. A file that cannot be read is a
// file-system error.
Json read_json(const std::filesystem::path& path);

}  // namespace veldrane::contracts
