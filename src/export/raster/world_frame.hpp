// The world's own frame as GeoTIFF keys: a local engineering frame in metres, easting = x and
// northing = -z, pixels as points, pixel (0, 0) at grid vertex (0, 0), one spacing a pixel.
#pragma once

#include <tiffio.h>

namespace veldrane::exporter {

// Sets the tiepoint, the pixel scale and the GeoKey directory on an open TIFF whose GeoTIFF
// tags are registered (register_geotiff_tags). Returns false where libtiff or libgeotiff
// refuses a field.
bool set_world_frame(TIFF* tiff, double spacing_m);

// Registers libgeotiff's tags with libtiff, once per process, before a TIFF is opened.
void register_geotiff_tags();

}  // namespace veldrane::exporter
