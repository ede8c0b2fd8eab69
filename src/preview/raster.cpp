// Marks on the preview image. Lines step one pixel at a time along their longer axis, so
// they are unbroken whatever their direction; everything outside the image is dropped.
#include "preview/raster.hpp"

#include <algorithm>
#include <cmath>

namespace veldrane::preview {

// Every mark comes down to plot, which alone writes pixels and does the clipping: polyline calls
// line, line stamps brush along its path, and dot fills a disc. World metres become fractional
// columns and rows through two scales fixed here, so width_m and depth_m must not be zero. The
// image is held by reference and must outlive the canvas.
Canvas::Canvas(Image& image, double width_m, double depth_m)
    : image_(image), columns_per_m_(image.width / width_m), rows_per_m_(image.height / depth_m) {}

// The borders at x = width_m and z = depth_m belong to the last column and row.
long Canvas::pixel(double position, std::uint32_t size) {
    // floor and not a bare cast, which would turn -0.5 into 0 and pull a point just outside onto
    // the first column or row.
    const long index = static_cast<long>(std::floor(position));
    return index == static_cast<long>(size) ? index - 1 : index;
}

void Canvas::plot(long x, long y, Rgb colour) {
    if (x < 0 || y < 0 || x >= static_cast<long>(image_.width) || y >= static_cast<long>(image_.height)) return;
    image_.set(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), colour);
}

void Canvas::brush(long x, long y, Rgb colour, int thickness_px) {
    // An even thickness cannot be centred, so the extra pixel goes right and down: 2 covers
    // offsets 0 and 1, while 3 covers -1 to 1.
    const long before = (thickness_px - 1) / 2;
    for (long dy = -before; dy < thickness_px - before; ++dy)
        for (long dx = -before; dx < thickness_px - before; ++dx) plot(x + dx, y + dy, colour);
}

void Canvas::line(Point from, Point to, Rgb colour, int thickness_px) {
    const double x0 = column_of(from.x_m), y0 = row_of(from.z_m);
    const double x1 = column_of(to.x_m), y1 = row_of(to.z_m);
    const double steps = std::ceil(std::max(std::abs(x1 - x0), std::abs(y1 - y0)));
    // The cap bounds the loop and keeps a huge length within the cast's range. Equal end points
    // give 0, and one brush is still stamped.
    const long count = static_cast<long>(std::min(steps, 1e7));
    for (long i = 0; i <= count; ++i) {
        const double t = count == 0 ? 0.0 : static_cast<double>(i) / static_cast<double>(count);
        brush(pixel(x0 + t * (x1 - x0), image_.width), pixel(y0 + t * (y1 - y0), image_.height), colour,
              thickness_px);
    }
}

void Canvas::polyline(const Polyline& points, Rgb colour, int thickness_px, bool closed) {
    if (points.size() == 1) line(points[0], points[0], colour, thickness_px);
    for (std::size_t i = 1; i < points.size(); ++i) line(points[i - 1], points[i], colour, thickness_px);
    if (closed && points.size() > 2) line(points.back(), points.front(), colour, thickness_px);
}

void Canvas::dot(Point at, Rgb colour, int radius_px) {
    const long cx = pixel(column_of(at.x_m), image_.width);
    const long cy = pixel(row_of(at.z_m), image_.height);
    // Radius 1 gives a plus of five pixels, radius 2 gives thirteen.
    for (long dy = -radius_px; dy <= radius_px; ++dy)
        for (long dx = -radius_px; dx <= radius_px; ++dx)
            if (dx * dx + dy * dy <= long{radius_px} * radius_px) plot(cx + dx, cy + dy, colour);
}

}  // namespace veldrane::preview
