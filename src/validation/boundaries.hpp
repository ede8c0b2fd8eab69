// The shared-boundary records of a package, held to the patch descriptors and heightfields
// they join: one record per declared boundary, matching positions and heights, upward unit
// normals, and one height and normal at every grid vertex where records meet.
#pragma once

#include "contracts/json.hpp"
#include "validation/package_maps.hpp"

namespace veldrane::validation {

// edges: the records in file order, shaped by the world schema; every patch of `patches`
// has its grid in `heights`; spacing: the world's spacing_m, positive. Raises CompilerError
// at the first failed check.
void validate_boundaries(const contracts::JsonArray& edges, const PatchMap& patches, const HeightMap& heights,
                         const contracts::Json& spacing);

}  // namespace veldrane::validation
