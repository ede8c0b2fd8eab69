// The heightmap formats: the world grid's heights as one image, every grid vertex once, row 0
// the north edge, column 0 the west edge (docs/export.md describes both files).
//   png16   16-bit grayscale PNG, the lowest height 0 and the highest 65535, the scale in tEXt
//   tiff32  single-band 32-bit float GeoTIFF of the heights in metres, unscaled
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "export/output_file.hpp"
#include "export/raster/geotiff.hpp"
#include "export/world_grid.hpp"

namespace veldrane::exporter {

struct HeightmapSummary {
    std::int64_t points_x = 0;
    std::int64_t points_z = 0;
    double spacing_m = 0.0;
    double lowest_m = 0.0;
    double highest_m = 0.0;
    bool big_tiff = false;  // tiff32 only
};

// The png16 sample of height h: round half to even of (h - lowest) / (highest - lowest) x 65535,
// in that order; 0 everywhere on a level world (highest == lowest).
std::uint16_t png16_sample(double height_m, double lowest_m, double highest_m);

// Writes the world grid as a new 16-bit grayscale PNG at `output` (whose directory exists)
// through contracts::NewFile, streamed row by row.
HeightmapSummary write_png16(const WorldGrid& grid, const std::filesystem::path& output);

// Whether a tiff32 file of this grid passes the 4 GiB that classic TIFF's 32-bit offsets
// reach, so that it has to be a BigTIFF.
bool tiff32_needs_big_tiff(std::int64_t points_x, std::int64_t points_z);

// Writes the world grid as a new float32 GeoTIFF at `output` (whose directory exists) through
// contracts::NewFile, strip by strip; a BigTIFF where the classic format cannot hold it, or
// when asked for.
HeightmapSummary write_tiff32(const WorldGrid& grid, const std::filesystem::path& output, bool force_big_tiff = false);

// The tiff32 file's layout for this grid: its size, spacing, description and TIFF flavour.
FloatTiffLayout heights_tiff_layout(const WorldGrid& grid, bool force_big_tiff = false);
// Writes the tiff32 heights into `file`, row by row; finishing the file is the caller's.
void write_heights_tiff(const WorldGrid& grid, OutputFile& file, const FloatTiffLayout& layout);

// The success lines of veldrane-export.
std::string png16_line(const std::filesystem::path& output, const HeightmapSummary& summary);
std::string tiff32_line(const std::filesystem::path& output, const HeightmapSummary& summary);

}  // namespace veldrane::exporter
