// Exact-area coverage of pixel cells by polygons, a band of rows at a time: the signed-area
// accumulation of font rasterisers. Each edge adds, along the rows it crosses, the area it
// bounds to its right within each pixel it passes and the rest of its height to the pixel
// after it; a running sum along the row then gives every pixel the area of the polygons
// inside it. Cost: the pixels of a band plus the pixels the edges pass, never pixels times
// shapes.
#pragma once

#include <cstdint>
#include <vector>

namespace veldrane::exporter {

// A position in pixel units: pixel (i, j) is the cell [i, i + 1) x [j, j + 1), u east and v
// south.
struct PixelPoint {
    double u = 0.0;
    double v = 0.0;
};

// A closed outline: the last point joins the first.
using Ring = std::vector<PixelPoint>;

// Twice the signed area of a ring in pixel units (the shoelace sum): positive for a ring that
// runs clockwise on the map (east, then south, then west).
double twice_signed_area(const Ring& ring);

class AreaCoverage {
public:
    // Rings of shapes that do not overlap one another, every shell with a positive signed
    // area and every hole with a negative one, all within [0, width] x [0, height]; rows are
    // taken in bands of `band_rows`.
    AreaCoverage(const std::vector<Ring>& rings, std::int64_t width, std::int64_t height, std::int64_t band_rows);

    std::int64_t band_count() const { return static_cast<std::int64_t>(bands_.size()); }
    // The covered area (pixel units, 0 to 1 a pixel) of every pixel of band `band`, row by
    // row: out[(row - first row) * width + column]; out holds band_rows x width values
    // (the last band may have fewer rows, the rest of out is left as it is).
    void band_area(std::int64_t band, double* out) const;
    // Whether any edge passes through the band: if not, no shape covers any of its pixels
    // (a point inside a shape has the shape's edges to its west in its row).
    bool band_has_edges(std::int64_t band) const { return !bands_[static_cast<std::size_t>(band)].empty(); }

private:
    struct Edge {
        double u0, v0, u1, v1;  // v0 < v1: from north to south
        double direction;       // +1 if the ring runs southwards along it, -1 northwards
    };
    void add_edge(const Edge& edge, std::int64_t first_row, std::int64_t rows, double* accumulator) const;

    std::int64_t width_;
    std::int64_t height_;
    std::int64_t band_rows_;
    std::vector<Edge> edges_;
    std::vector<std::vector<std::uint32_t>> bands_;  // edges passing through each band
    mutable std::vector<double> accumulator_;        // one band, width + 1 a row
};

}  // namespace veldrane::exporter
