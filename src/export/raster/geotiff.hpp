// Single-band float32 GeoTIFFs of the world grid (the tiff32 heightmap, the layers folder's
// heights and slope): pixel (i, j) is world grid vertex (i, j), row 0 the north edge, and
// the file is georeferenced in the world's own frame (docs/export.md, "Georeferencing").
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "export/output_file.hpp"

namespace veldrane::exporter {

struct FloatTiffLayout {
    std::int64_t points_x = 0;
    std::int64_t points_z = 0;
    double spacing_m = 0.0;
    std::string description;  // ImageDescription
    bool big_tiff = false;
};

// Whether a float32 TIFF of this grid passes the 4 GiB that classic TIFF's 32-bit offsets
// reach, so that it has to be a BigTIFF.
bool float_tiff_needs_big_tiff(std::int64_t points_x, std::int64_t points_z);

// Writes the TIFF into `file` row by row, little-endian, uncompressed, in strips of about
// 256 KiB, with the GeoTIFF keys of the world frame. libtiff's messages never reach the
// console: a failed write of the file is a file-system error naming it.
class FloatTiffWriter {
public:
    FloatTiffWriter(OutputFile& file, const FloatTiffLayout& layout);
    ~FloatTiffWriter();
    FloatTiffWriter(const FloatTiffWriter&) = delete;
    FloatTiffWriter& operator=(const FloatTiffWriter&) = delete;

    // The next row, north first: points_x values.
    void write_row(const float* row);
    // Writes the directory once every row is in; `file` is then complete (its finish() is
    // the caller's).
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace veldrane::exporter
