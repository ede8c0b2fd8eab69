// Rasters derived from the terrain on the world grid, each pixel computed from the whole
// world (never from one patch alone), so nothing changes at a patch seam:
//   normals           tangent-space normal map, RGB 8-bit, OpenGL convention (+Y, green, north)
//   normals-directx   the same with green flipped (255 - G)
//   slope             degrees from the vertical of the normal, float32
//   hillshade         8-bit, azimuth 315, altitude 45, Horn's gradient as gdaldem computes it
// docs/export.md ("Derived rasters") gives the formulas.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

#include "export/world.hpp"

namespace veldrane::compiler {
class StagingDirectory;
}

namespace veldrane::exporter {

// Every normal of world row z, west to east (points_x values), by the normal rule of
// normals.hpp: the same normal as normal_at(world, x, z) for every vertex.
void world_row_normals(const World& world, std::int64_t z, Normal* out);

// A component in [-1, 1] as an 8-bit channel: round half to even of (c + 1) x 127.5.
std::uint8_t normal_channel(double component);
// The tangent-space colour of a world normal (x east, y up, z south): R = east, G = north
// (-z), B = up, each by normal_channel.
std::array<std::uint8_t, 3> normal_rgb(const Normal& normal);
// The angle between the normal and the vertical, in degrees, as float32:
// arctangent(hypot(x, z) / y).
float slope_deg(const Normal& normal);
// atan(t) for t >= 0 to float precision (within 2e-7 of it): a reduction and a polynomial of
// our own, three times as fast as the library's and the same on every machine.
double arctangent(double t);

// gdaldem hillshade's value (1 to 255; 0 is its "no data") for a 3 x 3 window of heights,
// row 0 north and column 0 west, at the spacing: Horn's gradient, light from azimuth 315 at
// altitude 45, z factor 1, as a float rounded half up.
std::uint8_t hillshade_value(const std::array<double, 9>& window, double spacing_m);

// Writes normals.png, normals-directx.png, slope.tif and hillshade.png into the stage in one
// pass over the world's rows.
void write_derived_rasters(const World& world, const compiler::StagingDirectory& stage);

}  // namespace veldrane::exporter
