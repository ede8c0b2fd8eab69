// A layer's shapes as areas: region outlines filled by the even-odd rule, roads and hedgerows
// buffered to ribbons with round caps and joins, all of a layer merged (its own overlaps
// count once) and clipped to the world, then handed to AreaCoverage as rings in pixel units.
// GEOS does the geometry; docs/export.md ("Layer rules") states the rules.
#pragma once

#include <cstdint>
#include <vector>

#include "export/layers/coverage.hpp"
#include "export/scenery.hpp"

namespace veldrane::exporter {

// The world grid a layer is rasterised on: points_x by points_z vertices `spacing_m` apart,
// pixel (i, j) the cell of side spacing centred on vertex (i, j).
struct PixelGrid {
    std::int64_t points_x = 0;
    std::int64_t points_z = 0;
    double spacing_m = 0.0;

    double width_m() const { return static_cast<double>(points_x - 1) * spacing_m; }
    double depth_m() const { return static_cast<double>(points_z - 1) * spacing_m; }
};

// A line and the width of its ribbon.
struct LineShape {
    const std::vector<Point>* points = nullptr;
    double width_m = 0.0;  // positive
};

// Quarter circles of a ribbon's caps and joins are drawn with this many segments: the area
// of a round end is then within 0.2% of the circle's.
inline constexpr int RIBBON_QUARTER_SEGMENTS = 16;

// The rings of the union of the outlines (even-odd; an outline of fewer than three distinct
// points, or of no area, covers nothing) and the ribbons of the lines (a line of fewer than
// two distinct points covers nothing), clipped to the world rectangle [0, width_m] x
// [0, depth_m], in pixel units (u = x / spacing + 1/2, v = z / spacing + 1/2), shells with a
// positive signed area and holes with a negative one. A failure of GEOS is a CompilerError
// "Cannot make the shapes of layer {layer}: {reason}".
std::vector<Ring> layer_rings(const std::vector<const std::vector<Point>*>& outlines, const std::vector<LineShape>& lines,
                              const PixelGrid& grid, const std::string& layer);

}  // namespace veldrane::exporter
