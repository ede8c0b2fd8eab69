/*
 * Checks AreaCoverage against a slower reference that clips each ring to one pixel's square and
 * takes the signed area of what is left. Areas keep their sign throughout, so a hole wound against
 * its shell subtracts when the rings of a case are summed. The rasterise helper joins the bands
 * into one row-major array, which the first test compares pixel by pixel and then in total with
 * the shoelace area. The second test varies only the band height and then checks which bands
 * report edges.
 */
#include "export/layers/coverage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace veldrane::exporter {
namespace {

// The area of a ring inside one pixel, by clipping the ring to the pixel's square
// (Sutherland-Hodgman against a convex window is exact in area for any simple ring), signed
// as twice_signed_area signs it.
double clipped_area(const Ring& ring, double u0, double v0) {
    Ring polygon = ring;
    // One clipping step against one side of the square: vertices inside stay, and an edge that
    // changes side adds its crossing. The modulo closes the ring, and an already empty polygon
    // simply skips the loop.
    const auto clip = [&](auto inside, auto cross) {
        Ring out;
        for (std::size_t i = 0, n = polygon.size(); i < n; ++i) {
            const PixelPoint& a = polygon[i];
            const PixelPoint& b = polygon[(i + 1) % n];
            if (inside(a)) out.push_back(a);
            if (inside(a) != inside(b)) out.push_back(cross(a, b));
        }
        // Assigned only after the loop, because a and b refer into polygon while it runs.
        polygon = out;
    };
    // The division cannot be by zero: a crossing is asked for only when a and b lie on different
    // sides of the line, so their u differ. From (2.5, 2.5) to (3.5, 2.5), the line u = 3 gives
    // (3, 2.5).
    const auto on_u = [](double u) {
        return [u](const PixelPoint& a, const PixelPoint& b) {
            return PixelPoint{u, a.v + (u - a.u) * (b.v - a.v) / (b.u - a.u)};
        };
    };
    const auto on_v = [](double v) {
        return [v](const PixelPoint& a, const PixelPoint& b) {
            return PixelPoint{a.u + (v - a.v) * (b.u - a.u) / (b.v - a.v), v};
        };
    };
    clip([&](const PixelPoint& p) { return p.u >= u0; }, on_u(u0));
    clip([&](const PixelPoint& p) { return p.u <= u0 + 1; }, on_u(u0 + 1));
    clip([&](const PixelPoint& p) { return p.v >= v0; }, on_v(v0));
    clip([&](const PixelPoint& p) { return p.v <= v0 + 1; }, on_v(v0 + 1));
    // A ring that misses the pixel is clipped down to nothing and counts as zero.
    return polygon.size() < 3 ? 0.0 : twice_signed_area(polygon) / 2.0;
}

// This vertex order, first along u and then along v, has a positive signed area; star turns the
// same way.
Ring rectangle(double u0, double v0, double u1, double v1) { return {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}}; }

// Turning the order round flips the sign of the area, which makes a ring a hole.
Ring reversed(Ring ring) { return Ring(ring.rbegin(), ring.rend()); }

// A star of `points` tips around (cu, cv): concave, with edges at every slope.
Ring star(double cu, double cv, double outer, double inner, int points, double turn) {
    Ring ring;
    for (int k = 0; k < 2 * points; ++k) {
        const double angle = turn + k * std::numbers::pi / points;
        const double radius = k % 2 == 0 ? outer : inner;
        ring.push_back({cu + radius * std::cos(angle), cv + radius * std::sin(angle)});
    }
    return ring;
}

std::vector<double> rasterise(const std::vector<Ring>& rings, std::int64_t width, std::int64_t height,
                              std::int64_t band_rows) {
    const AreaCoverage coverage(rings, width, height, band_rows);
    // Filled with -1, which no pixel of these shapes can have as its area, so a pixel that no band
    // writes shows up. With 19 rows in bands of 4, the last band starts at row 16 and has room for
    // three rows only.
    std::vector<double> all(static_cast<std::size_t>(width * height), -1.0);
    for (std::int64_t band = 0; band < coverage.band_count(); ++band)
        coverage.band_area(band, all.data() + band * band_rows * width);
    return all;
}

TEST(AreaCoverage, GivesEveryPixelTheExactAreaOfTheShapesInIt) {
    struct Case {
        std::string name;
        std::vector<Ring> rings;  // shells clockwise on the map, holes the other way
    };
    const std::vector<Case> cases{
        {"a pixel exactly", {rectangle(3, 4, 4, 5)}},
        {"a square across four pixels", {rectangle(2.5, 2.5, 3.5, 3.5)}},
        {"a sliver", {{{1.1, 1.05}, {17.9, 1.3}, {1.2, 1.15}}}},
        {"a near-level edge over many pixels", {{{0.5, 5.0}, {19.5, 5.0001}, {19.5, 9.0}, {0.5, 9.0}}}},
        {"corners on pixel corners", {{{2, 2}, {10, 6}, {4, 12}}}},
        {"a star", {star(10.3, 9.7, 8.1, 3.3, 7, 0.1)}},
        {"a square with a hole", {rectangle(1.25, 1.5, 18.75, 17.5), reversed(star(10, 10, 6.5, 2.5, 5, 0.3))}},
        {"two shapes", {rectangle(0.5, 0.5, 6.2, 3.7), star(14, 13, 5, 2, 4, 0.7)}},
    };
    // Large enough to hold each shape whole; a shape cut off by the border would make the total
    // differ from its shoelace area.
    const std::int64_t width = 21, height = 19;
    for (const Case& c : cases) {
        const std::vector<double> area = rasterise(c.rings, width, height, 4);
        double total = 0.0, expected_total = 0.0;
        for (std::int64_t v = 0; v < height; ++v) {
            for (std::int64_t u = 0; u < width; ++u) {
                double expected = 0.0;
                for (const Ring& ring : c.rings) expected += clipped_area(ring, static_cast<double>(u), static_cast<double>(v));
                const double got = area[static_cast<std::size_t>(v * width + u)];
                ASSERT_NEAR(got, expected, 1e-12) << c.name << " at pixel (" << u << ", " << v << ")";
                total += got;
                expected_total += expected;
            }
        }
        double shoelace = 0.0;
        for (const Ring& ring : c.rings) shoelace += twice_signed_area(ring) / 2.0;
        EXPECT_NEAR(total, shoelace, 1e-10) << c.name;
        EXPECT_NEAR(expected_total, shoelace, 1e-10) << c.name;  // the reference clipping itself
        EXPECT_GT(total, 0.0) << c.name;
    }
}

TEST(AreaCoverage, GivesTheSameAreasWhateverTheBandsAndTellsEmptyBands) {
    const std::vector<Ring> rings{star(12.2, 22.6, 11.5, 4.5, 9, 0.2), rectangle(2, 50, 20, 51.5)};
    const std::vector<double> whole = rasterise(rings, 25, 60, 60);
    // Bands of 7 and 16 do not divide 60 rows evenly, so their last bands are short, with 4 and 12
    // rows.
    for (const std::int64_t band_rows : {1, 3, 7, 16}) {
        const std::vector<double> banded = rasterise(rings, 25, 60, band_rows);
        for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(banded[i], whole[i], 1e-12) << band_rows << " " << i;
    }
    const AreaCoverage coverage(rings, 25, 60, 10);
    // The star spans rows 11 to 34, the strip rows 50 and 51.
    const std::vector<bool> has_edges{false, true, true, true, false, true};
    for (std::int64_t band = 0; band < coverage.band_count(); ++band)
        EXPECT_EQ(coverage.band_has_edges(band), has_edges[static_cast<std::size_t>(band)]) << band;
}

}  // namespace
}  // namespace veldrane::exporter
