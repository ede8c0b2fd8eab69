// PixelIsPoint with the tiepoint (0, 0) -> (0, 0): GDAL, which works in pixel areas, moves
// the origin half a pixel to the northwest and reports [-s/2, s, 0, s/2, 0, -s]. The model
// type is user-defined with metres as units, which GDAL reads as a local (engineering) CRS:
// there is no datum to claim, and a user assigns a real one with gdal_edit.py -a_srs.
#include "export/raster/world_frame.hpp"

#include <geotiff.h>
#include <geovalues.h>
#include <xtiffio.h>

#include <memory>

namespace veldrane::exporter {

namespace {

struct KeysFree {
    void operator()(GTIF* keys) const { GTIFFree(keys); }
};

constexpr char CITATION[] = "Veldrane world frame: easting = x, northing = -z, metres from the world's northwest grid vertex";

}  // namespace

void register_geotiff_tags() {
    static bool registered = false;
    if (!registered) XTIFFInitialize();
    registered = true;
}

bool set_world_frame(TIFF* tiff, double spacing_m) {
    double tiepoint[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    double scale[3] = {spacing_m, spacing_m, 0.0};
    if (TIFFSetField(tiff, TIFFTAG_GEOTIEPOINTS, 6, tiepoint) != 1) return false;
    if (TIFFSetField(tiff, TIFFTAG_GEOPIXELSCALE, 3, scale) != 1) return false;
    const std::unique_ptr<GTIF, KeysFree> keys(GTIFNew(tiff));
    if (!keys) return false;
    return GTIFKeySet(keys.get(), GTModelTypeGeoKey, TYPE_SHORT, 1, KvUserDefined) == 1 &&
           GTIFKeySet(keys.get(), GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsPoint) == 1 &&
           GTIFKeySet(keys.get(), GTCitationGeoKey, TYPE_ASCII, 0, CITATION) == 1 &&
           GTIFKeySet(keys.get(), ProjLinearUnitsGeoKey, TYPE_SHORT, 1, Linear_Meter) == 1 &&
           GTIFWriteKeys(keys.get()) == 1;
}

}  // namespace veldrane::exporter
