// One source's compiled scenery, reversed: namespaces stripped, positions moved back into
// the source's frame, elevations re-sampled, and the rebuilt runtime scenery and asset
// catalogue held to the source contract again.
#pragma once

#include <string>
#include <unordered_set>

#include "contracts/grid.hpp"
#include "contracts/json.hpp"

namespace veldrane::validation {

// document: the scenery document, already checked by the world schema; source: its entry in
// world.json with checked terrain_metadata; patch: the source's patch descriptor; heights:
// that patch's grid. all_ids gains the identifiers accepted here, so that it spans the
// package. Raises CompilerError at the first failed check.
void validate_compiled_scenery(const contracts::Json& document, const contracts::Json& source,
                               const contracts::Json& patch, const contracts::Grid& heights,
                               const contracts::Json& spacing, std::unordered_set<std::string>& all_ids);

}  // namespace veldrane::validation
