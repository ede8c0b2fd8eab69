// Roads and hedgerows as surfaces: a ribbon of the line's width along its draped centreline,
// a rung across it at every draped point, each end of a rung lifted a little above the
// terrain where it lies so that the ribbon is drawn over the ground rather than into it.
#pragma once

#include <functional>

#include "export/drape.hpp"
#include "export/scenery.hpp"
#include "export/world_grid.hpp"

namespace veldrane::exporter {

// Above the terrain: enough for a depth buffer at a few hundred metres, little enough that
// the ribbon sits on the ground to the eye.
inline constexpr double RIBBON_LIFT_M = 0.05;
// Widths where the source gives none, or none that is a positive number.
inline constexpr double ROAD_WIDTH_M = 4.0;
inline constexpr double HEDGEROW_WIDTH_M = 1.5;
// A wider width_m is taken as this: a ribbon stays a strip along its line.
inline constexpr double MAX_RIBBON_WIDTH_M = 100.0;
// At a bend the rung lies on the bisector, reaching half the width divided by the cosine of
// half the turn so that the edges stay parallel to the pieces, but no further than this
// many half widths, so that a hairpin does not throw a spike.
inline constexpr double RIBBON_MITER_LIMIT = 2.0;

// The width the line's ribbon is drawn at.
double ribbon_width_m(const SceneryLine& line);

struct RibbonRung {
    DrapedPoint centre;  // the draped point, on the surface
    DrapedPoint left;    // to the left of the direction of travel, RIBBON_LIFT_M above the surface
    DrapedPoint right;
};

// Shows one rung per draped point of the line to `visit`, in order. A rung's ends are kept
// on the world: an end beyond its edge is moved onto it. Holds nothing beyond what drape
// holds.
void trace_ribbon(const WorldGrid& grid, const SceneryLine& line, const std::function<void(const RibbonRung&)>& visit);

}  // namespace veldrane::exporter
