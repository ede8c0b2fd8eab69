// Strict JSON reading: RFC 4627 encoding detection, RFC 8259 syntax, no duplicate keys,
// no non-finite numbers, exact nearest-double conversion, integers and floats distinct.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "contracts/json.hpp"

namespace veldrane::contracts {

// Deepest nesting of arrays and objects the reader accepts.
inline constexpr int MAX_JSON_DEPTH = 1000;

// Failures raise CompilerError "{label}: {reason}".
Json decode_json(std::string_view bytes, std::string_view label);
// Receives an element of a handed-over array: the index of its key, the element, and where
// its text begins and ends in the bytes given to the reader.
using ElementVisitor = std::function<void(std::size_t key, const Json& element, std::size_t begin, std::size_t end)>;
// Decodes UTF-8 text like decode_json, with the same checks and messages, except that the
// elements of the root object's arrays whose keys are among `keys` are not kept: each goes to
// `visit` as soon as it is read, and the array is left empty. A document of millions of
// items is then held as its text and one item at a time. Text in UTF-16 or UTF-32 is a
// logic error: the caller decodes it with decode_json.
Json decode_json_handing_over(std::string_view bytes, std::string_view label, std::span<const std::string_view> keys,
                              const ElementVisitor& visit);
// Reads the whole file; the label is the path's text. A file that cannot be read is a
// file-system error.
Json read_json(const std::filesystem::path& path);

}  // namespace veldrane::contracts
