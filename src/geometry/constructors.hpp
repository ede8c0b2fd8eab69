// The three patch constructors: a source patch from a bundle, and the Hermite transition
// strip and corner patch that fill the gaps between sources. They check nothing: heights
// finite, sources of one shape, at least 2 by 2, and gap_cells at least 2.
#pragma once

#include <cstdint>
#include <string_view>

#include "bundle/bundle.hpp"
#include "geometry/patch.hpp"

namespace veldrane::geometry {

// Shares the bundle's height grid; derivatives by central differences inside and
// one-sided differences at both ends of each axis.
Patch source_patch(const bundle::Bundle& bundle, double spacing, std::int64_t gap_cells);

// axis "x": second lies east of first; axis "z": second lies south of first.
Patch strip_patch(const Patch& first, const Patch& second, std::string_view axis, double spacing,
                  std::int64_t cells);

// The bicubic patch among the sources at layout cells (r, c), (r, c + 1), (r + 1, c) and
// (r + 1, c + 1).
Patch corner_patch(const Patch& nw, const Patch& ne, const Patch& sw, const Patch& se,
                   double spacing, std::int64_t cells);

}  // namespace veldrane::geometry
