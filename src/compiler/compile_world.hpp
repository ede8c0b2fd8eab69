// The compile command: a layout and its bundles become a new, validated world package.
#pragma once

#include <filesystem>
#include <string_view>

#include "contracts/json.hpp"

namespace veldrane::compiler {

// Written into every world descriptor and report, and printed by --version.
inline constexpr std::string_view COMPILER_VERSION = "1.1.0";

// Compiles the layout into the output directory, which must not exist in any form (not
// even as a dangling link); relative paths are taken against the current directory.
// Returns the compilation report.
contracts::Json compile_world(const std::filesystem::path& layout_path, const std::filesystem::path& output);

}  // namespace veldrane::compiler
