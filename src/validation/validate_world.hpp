// The validate command: a compiled package, given as its directory or its world.json,
// checked on its own without the source bundles.
#pragma once

#include <filesystem>

#include "contracts/json.hpp"

namespace veldrane::validation {

// Validates the package and returns its validation summary.
contracts::Json validate_world(const std::filesystem::path& path);

}  // namespace veldrane::validation
