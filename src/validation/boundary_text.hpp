// A boundary document in the canonical form the compiler writes, read into its records and
// their flat lines of numbers without a document tree for them. Any other form, however
// valid, is left to the general reader.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "contracts/json.hpp"
#include "geometry/boundaries.hpp"

namespace veldrane::validation {

struct CanonicalBoundaries {
    // Every member as the strict reader would give it, with each record's heights_m and
    // normals empty arrays.
    contracts::Json document;
    // The records' lines in the same order; every normal has three numbers.
    std::vector<geometry::BoundaryLines> lines;
};

// Empty when `text` is not exactly the canonical text of a boundary document (member order,
// no white space but after the document, strings of plain ASCII, numbers the strict reader
// takes to the same doubles, integers in the lines of at most 15 digits).
std::optional<CanonicalBoundaries> read_canonical_boundaries(std::string_view text);

}  // namespace veldrane::validation
