// The gate for relative paths from outside: archive member names, manifest paths and
// package references.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/json.hpp"

namespace veldrane::contracts {

// The components of a plain relative path with "/" separators; CompilerError
// "Unsafe relative path: {quoted value}" otherwise.
std::vector<std::string> safe_relative(const Json& value);
std::vector<std::string> safe_relative(std::string_view value);
// Texts convert to both Json and std::string_view: these pick the text overload.
inline std::vector<std::string> safe_relative(const std::string& value) { return safe_relative(std::string_view(value)); }
inline std::vector<std::string> safe_relative(const char* value) { return safe_relative(std::string_view(value)); }
// The quoted form of a text, as refused paths are shown ('a b', "it's", '\x00').
std::string quoted_form(std::string_view text);
// root joined with the reference's components, unresolved; refuses references that
// escape root or pass through a symbolic link below it.
std::filesystem::path package_path(const std::filesystem::path& root, const Json& value);

}  // namespace veldrane::contracts
