// The validate command: a compiled package, given as its directory or its world.json,
// checked on its own without the source bundles.
#pragma once

#include <cstdint>
#include <filesystem>

#include "contracts/json.hpp"
#include "validation/package_maps.hpp"

namespace veldrane::validation {

// A package as validation accepted it, for a caller that goes on to use exactly what was
// checked rather than reading the files again.
struct ValidatedPackage {
    std::filesystem::path root;  // the descriptor's directory
    contracts::Json descriptor;  // world.json as read and checked
    // Every patch's grid, by patch identifier: whole when asked for; otherwise its outer
    // lines and the rows its scenery samples, any other value read again when asked for.
    HeightMap heights;
    std::int64_t lattice_rows = 0;     // 2 x rows - 1
    std::int64_t lattice_columns = 0;  // 2 x columns - 1
    contracts::Json summary;     // what validate_world returns
};

// Validates the package and returns it with its validation summary; with `whole_grids`, for
// a caller that reads every height afterwards (the preview, the exports), the grids as read.
ValidatedPackage validate_package(const std::filesystem::path& path, bool whole_grids = true);

// Validates the package and returns its validation summary.
contracts::Json validate_world(const std::filesystem::path& path);

}  // namespace veldrane::validation
