// An RGB image and the few marks the preview draws on it: lines of a given thickness and
// round dots, placed by world metres.
#pragma once

#include <cstdint>
#include <vector>

#include "preview/world_view.hpp"

namespace veldrane::preview {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;  // row by row from the top, three bytes a pixel

    Image(std::uint32_t w, std::uint32_t h) : width(w), height(h), rgb(std::size_t{w} * h * 3) {}
    Rgb at(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* p = &rgb[(std::size_t{y} * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
    void set(std::uint32_t x, std::uint32_t y, Rgb c) {
        std::uint8_t* p = &rgb[(std::size_t{y} * width + x) * 3];
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
};

// Draws on an image that shows the world rectangle [0, width_m] x [0, depth_m], north up.
// A world position falls in the pixel that covers it; the east and south borders fall in
// the last column and row.
class Canvas {
public:
    Canvas(Image& image, double width_m, double depth_m);

    void line(Point from, Point to, Rgb colour, int thickness_px);
    void polyline(const Polyline& points, Rgb colour, int thickness_px, bool closed);
    void dot(Point at, Rgb colour, int radius_px);

private:
    double column_of(double x_m) const { return x_m * columns_per_m_; }
    double row_of(double z_m) const { return z_m * rows_per_m_; }
    static long pixel(double position, std::uint32_t size);
    void plot(long x, long y, Rgb colour);
    void brush(long x, long y, Rgb colour, int thickness_px);

    Image& image_;
    double columns_per_m_;
    double rows_per_m_;
};

}  // namespace veldrane::preview
