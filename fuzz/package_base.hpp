// The small valid package that the package harness edits: two fixture sources side by side
// in a version 2 layout that normalises their sea levels, so that strips, boundaries and
// elevation records are all present.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace veldrane::fuzz {

// Compiles the package into directory / "package" and returns that path.
std::filesystem::path compile_base_package(const std::filesystem::path& directory);

// The package's files as paths relative to its root, sorted; the harness input's first byte
// picks one of them.
std::vector<std::string> package_files(const std::filesystem::path& package);

}  // namespace veldrane::fuzz
