// GEOS in its reentrant form, one context per layer. An outline that is a valid polygon is
// taken as it is. Any other outline (crossing or touching itself, or folded flat) is filled
// by the even-odd rule made exact: its linework is noded, every face the noded lines
// enclose is kept when a point inside it lies inside the outline an odd number of times,
// and the kept faces are merged.
#include "export/layers/layer_shapes.hpp"

#include <geos_c.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

#include "contracts/error.hpp"

namespace veldrane::exporter {

namespace {

class Geos {
public:
    explicit Geos(const std::string& layer) : layer_(layer), context_(GEOS_init_r()) {
        if (context_ == nullptr) throw std::bad_alloc();
        GEOSContext_setErrorMessageHandler_r(context_, &Geos::on_error, this);
    }
    ~Geos() { GEOS_finish_r(context_); }
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;

    GEOSContextHandle_t get() const { return context_; }

    // A geometry GEOS made, owned; a null result is GEOS's failure.
    struct Free {
        GEOSContextHandle_t context;
        void operator()(GEOSGeometry* geometry) const { GEOSGeom_destroy_r(context, geometry); }
    };
    using Geometry = std::unique_ptr<GEOSGeometry, Free>;
    Geometry own(GEOSGeometry* geometry) const {
        if (geometry == nullptr) fail();
        return Geometry(geometry, Free{context_});
    }
    [[noreturn]] void fail() const {
        throw contracts::CompilerError("Cannot make the shapes of layer " + layer_ + ": " +
                                       (message_.empty() ? std::string("GEOS failed") : message_));
    }

private:
    static void on_error(const char* format, void* user) {
        auto& geos = *static_cast<Geos*>(user);
        // GEOS hands the message over as a format with no arguments left to fill.
        if (geos.message_.empty() && format != nullptr) geos.message_ = format;
    }

    std::string layer_;
    GEOSContextHandle_t context_;
    std::string message_;
};

using Geometry = Geos::Geometry;

// The points without repeats of the point before them (and, for an outline, of the first
// point at its end).
std::vector<Point> distinct_run(const std::vector<Point>& points, bool closed) {
    std::vector<Point> run;
    for (const Point& point : points)
        if (run.empty() || point.x_m != run.back().x_m || point.z_m != run.back().z_m) run.push_back(point);
    if (closed) {
        while (run.size() > 1 && run.back().x_m == run.front().x_m && run.back().z_m == run.front().z_m) run.pop_back();
    }
    return run;
}

enum class Shape { line, closed_line, ring };

Geometry line_string(const Geos& geos, const std::vector<Point>& points, Shape shape) {
    std::vector<double> xy;
    xy.reserve(2 * points.size() + 2);
    for (const Point& point : points) {
        xy.push_back(point.x_m);
        xy.push_back(point.z_m);
    }
    if (shape != Shape::line) {
        xy.push_back(points.front().x_m);
        xy.push_back(points.front().z_m);
    }
    GEOSCoordSequence* sequence =
        GEOSCoordSeq_copyFromBuffer_r(geos.get(), xy.data(), static_cast<unsigned>(xy.size() / 2), 0, 0);
    if (sequence == nullptr) geos.fail();
    return geos.own(shape == Shape::ring ? GEOSGeom_createLinearRing_r(geos.get(), sequence)
                                         : GEOSGeom_createLineString_r(geos.get(), sequence));
}

// Whether (x, z) lies inside the closed outline an odd number of times: the crossings of a
// ray towards +x, each edge taken as half-open in z.
bool odd_inside(const std::vector<Point>& outline, double x, double z) {
    bool inside = false;
    for (std::size_t i = 0, n = outline.size(); i < n; ++i) {
        const Point& a = outline[i];
        const Point& b = outline[(i + 1) % n];
        if ((a.z_m > z) == (b.z_m > z)) continue;
        const double crossing = a.x_m + (z - a.z_m) * (b.x_m - a.x_m) / (b.z_m - a.z_m);
        if (crossing > x) inside = !inside;
    }
    return inside;
}

// The outline's area by the even-odd rule, or null where it has none.
Geometry outline_area(const Geos& geos, const std::vector<Point>& outline) {
    const std::vector<Point> run = distinct_run(outline, true);
    if (run.size() < 3) return nullptr;
    Geometry ring = line_string(geos, run, Shape::ring);
    Geometry polygon = geos.own(GEOSGeom_createPolygon_r(geos.get(), ring.release(), nullptr, 0));
    const char valid = GEOSisValid_r(geos.get(), polygon.get());
    if (valid == 2) geos.fail();
    if (valid == 1) return polygon;

    Geometry linework = line_string(geos, run, Shape::closed_line);
    Geometry noded = geos.own(GEOSNode_r(geos.get(), linework.get()));
    const GEOSGeometry* noded_lines[] = {noded.get()};
    Geometry faces = geos.own(GEOSPolygonize_r(geos.get(), noded_lines, 1));
    std::vector<GEOSGeometry*> kept;
    const int count = GEOSGetNumGeometries_r(geos.get(), faces.get());
    if (count < 0) geos.fail();
    for (int i = 0; i < count; ++i) {
        const GEOSGeometry* face = GEOSGetGeometryN_r(geos.get(), faces.get(), i);
        Geometry inner = geos.own(GEOSPointOnSurface_r(geos.get(), face));
        double x = 0.0, z = 0.0;
        if (GEOSGeomGetX_r(geos.get(), inner.get(), &x) != 1 || GEOSGeomGetY_r(geos.get(), inner.get(), &z) != 1) {
            continue;  // a face without an inner point has no area
        }
        if (odd_inside(run, x, z)) kept.push_back(geos.own(GEOSGeom_clone_r(geos.get(), face)).release());
    }
    if (kept.empty()) return nullptr;
    Geometry collection = geos.own(
        GEOSGeom_createCollection_r(geos.get(), GEOS_MULTIPOLYGON, kept.data(), static_cast<unsigned>(kept.size())));
    return geos.own(GEOSUnaryUnion_r(geos.get(), collection.get()));
}

Geometry ribbon(const Geos& geos, const LineShape& line) {
    const std::vector<Point> run = distinct_run(*line.points, false);
    if (run.size() < 2) return nullptr;
    Geometry centre = line_string(geos, run, Shape::line);
    return geos.own(GEOSBufferWithStyle_r(geos.get(), centre.get(), line.width_m / 2.0, RIBBON_QUARTER_SEGMENTS,
                                          GEOSBUF_CAP_ROUND, GEOSBUF_JOIN_ROUND, 5.0));
}

Ring pixel_ring(const Geos& geos, const GEOSGeometry* ring, const PixelGrid& grid, bool shell) {
    const GEOSCoordSequence* sequence = GEOSGeom_getCoordSeq_r(geos.get(), ring);
    unsigned size = 0;
    if (sequence == nullptr || GEOSCoordSeq_getSize_r(geos.get(), sequence, &size) != 1) geos.fail();
    Ring pixels;
    pixels.reserve(size);
    // GEOS repeats the first point at the end; the ring closes by itself here.
    for (unsigned i = 0; i + 1 < size; ++i) {
        double x = 0.0, z = 0.0;
        if (GEOSCoordSeq_getXY_r(geos.get(), sequence, i, &x, &z) != 1) geos.fail();
        pixels.push_back({x / grid.spacing_m + 0.5, z / grid.spacing_m + 0.5});
    }
    if ((twice_signed_area(pixels) > 0.0) != shell) std::reverse(pixels.begin(), pixels.end());
    return pixels;
}

void collect_rings(const Geos& geos, const GEOSGeometry* geometry, const PixelGrid& grid, std::vector<Ring>& rings) {
    const int type = GEOSGeomTypeId_r(geos.get(), geometry);
    if (type == GEOS_POLYGON) {
        if (GEOSisEmpty_r(geos.get(), geometry) == 1) return;
        rings.push_back(pixel_ring(geos, GEOSGetExteriorRing_r(geos.get(), geometry), grid, true));
        const int holes = GEOSGetNumInteriorRings_r(geos.get(), geometry);
        for (int i = 0; i < holes; ++i)
            rings.push_back(pixel_ring(geos, GEOSGetInteriorRingN_r(geos.get(), geometry, i), grid, false));
        return;
    }
    if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
        const int count = GEOSGetNumGeometries_r(geos.get(), geometry);
        for (int i = 0; i < count; ++i) collect_rings(geos, GEOSGetGeometryN_r(geos.get(), geometry, i), grid, rings);
    }
    // Points and lines (where a shape only touches the world's edge) have no area.
}

}  // namespace

std::vector<Ring> layer_rings(const std::vector<const std::vector<Point>*>& outlines, const std::vector<LineShape>& lines,
                              const PixelGrid& grid, const std::string& layer) {
    const Geos geos(layer);
    std::vector<Geometry> shapes;
    for (const std::vector<Point>* outline : outlines)
        if (Geometry area = outline_area(geos, *outline)) shapes.push_back(std::move(area));
    for (const LineShape& line : lines)
        if (Geometry area = ribbon(geos, line)) shapes.push_back(std::move(area));
    if (shapes.empty()) return {};
    std::vector<GEOSGeometry*> parts;
    for (Geometry& shape : shapes) parts.push_back(shape.release());
    Geometry all = geos.own(GEOSGeom_createCollection_r(geos.get(), GEOS_GEOMETRYCOLLECTION, parts.data(),
                                                       static_cast<unsigned>(parts.size())));
    Geometry merged = geos.own(GEOSUnaryUnion_r(geos.get(), all.get()));
    Geometry world = geos.own(GEOSGeom_createRectangle_r(geos.get(), 0.0, 0.0, grid.width_m(), grid.depth_m()));
    Geometry inside = geos.own(GEOSIntersection_r(geos.get(), merged.get(), world.get()));
    std::vector<Ring> rings;
    collect_rings(geos, inside.get(), grid, rings);
    return rings;
}

}  // namespace veldrane::exporter
