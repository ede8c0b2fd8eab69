// The top-down picture of a world, north up: elevation colours under a hillshade, water
// tinted below its level, patch outlines and the scenery over it.
#pragma once

#include <cstdint>

#include "preview/raster.hpp"
#include "preview/world_view.hpp"

namespace veldrane::preview {

inline constexpr std::uint32_t DEFAULT_WIDTH_PX = 2048;
// Either side of the picture at most.
inline constexpr std::uint32_t MAX_SIDE_PX = 16384;

inline constexpr double LIGHT_AZIMUTH_DEG = 315.0;  // from the northwest
inline constexpr double LIGHT_ALTITUDE_DEG = 45.0;
// Slopes are steepened this much for the hillshade only, so gentle relief still shows.
inline constexpr double RELIEF_EXAGGERATION = 3.0;

// Lambert shading in [0, 1] of ground whose height rises by slope_x per metre eastwards
// and slope_z per metre southwards; level ground gives sin(altitude).
double hillshade(double slope_x, double slope_z);
// The colour ramp from lowest (t = 0) to highest (t = 1) ground.
Rgb elevation_colour(double t);
// The colour lit by the shade: level ground keeps it, slopes towards the light brighten it.
Rgb shaded(Rgb colour, double shade);
// Ground colour under water of the given depth (positive metres).
Rgb water_tinted(Rgb colour, double depth_m);

// The picture's height for a width: the world's aspect ratio, at least one pixel.
std::uint32_t picture_height(const WorldView& world, std::uint32_t width_px);
// Each pixel samples the terrain at its centre on the two triangles of its cell.
Image render(const WorldView& world, std::uint32_t width_px);

}  // namespace veldrane::preview
