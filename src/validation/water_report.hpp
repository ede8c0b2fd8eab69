// Water regions against the sea-level policy, and the compilation report against the world
// and against statistics recomputed from the stored terrain.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>

#include "contracts/json.hpp"
#include "validation/package_maps.hpp"

namespace veldrane::validation {

// One region per patch in mode "normalize", one per source patch otherwise, each on its
// patch's bounds at the expected level.
void validate_water(const contracts::Json& world, const contracts::Json& policy, const PatchMap& patches,
                    const std::unordered_set<std::string>& source_patches);

// The report's counts and version, its version 2 elevation records, and one statistics record
// per patch equal to the one recomputed from its stored terrain (`statistics`, one per patch).
void validate_report(const contracts::Json& report, const contracts::Json& world, int version,
                     const contracts::Json& policy, const StatisticsMap& statistics, std::size_t boundary_count);

}  // namespace veldrane::validation
