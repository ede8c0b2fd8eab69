// The shared-boundary records of a package, held to the patch descriptors and heightfields
// they join: one record per declared boundary, matching positions and heights, upward unit
// normals, and one height and normal at every grid vertex where records meet.
#pragma once

#include <vector>

#include "contracts/json.hpp"
#include "geometry/boundaries.hpp"
#include "validation/package_maps.hpp"

namespace veldrane::validation {

// edges: the records in file order, shaped by the world schema; every patch of `patches`
// has its grid in `heights`; spacing: the world's spacing_m, positive. Raises CompilerError
// at the first failed check.
void validate_boundaries(const contracts::JsonArray& edges, const PatchMap& patches, const HeightMap& heights,
                         const contracts::Json& spacing);
// The same with the records' lines held flat: lines[i] stands for the heights_m and normals
// of edges[i], whatever those hold.
void validate_boundaries(const contracts::JsonArray& edges, const std::vector<geometry::BoundaryLines>& lines,
                         const PatchMap& patches, const HeightMap& heights, const contracts::Json& spacing);

// A record's heights_m and normals as flat numbers, a normal three of them. A value that no
// double holds exactly (an integer that is no double, anything that is no number, a normal
// that is not three numbers) becomes NaN: it equals no height and fails the normal check,
// as the value itself does.
geometry::BoundaryLines boundary_lines(const contracts::Json& record);

}  // namespace veldrane::validation
