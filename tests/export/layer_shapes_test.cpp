#include "export/layers/layer_shapes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "contracts/error.hpp"

namespace veldrane::exporter {
namespace {

// 101 by 81 vertices at 0.5 m: the world is 50 m by 40 m.
const PixelGrid GRID{101, 81, 0.5};

// The area the rings enclose, in square metres, and that every shell and hole is oriented.
double area_m2(const std::vector<Ring>& rings) {
    double twice = 0.0;
    for (const Ring& ring : rings) twice += twice_signed_area(ring);
    return twice / 2.0 * GRID.spacing_m * GRID.spacing_m;
}

double outline_area(const std::vector<Point>& outline) { return area_m2(layer_rings({&outline}, {}, GRID, "test")); }

double ribbon_area(const std::vector<Point>& line, double width_m) {
    return area_m2(layer_rings({}, {{&line, width_m}}, GRID, "test"));
}

TEST(LayerShapes, FillsOutlinesByTheEvenOddRuleAndDegenerateOnesWithNothing) {
    struct Case {
        std::string name;
        std::vector<Point> outline;
        double area_m2;
    };
    const std::vector<Case> cases{
        {"a rectangle", {{10, 10}, {20, 10}, {20, 15}, {10, 15}}, 50.0},
        {"the same the other way round, closed by its first point again",
         {{10, 10}, {10, 15}, {20, 15}, {20, 10}, {10, 10}}, 50.0},
        {"repeated points", {{10, 10}, {20, 10}, {20, 10}, {20, 15}, {10, 15}, {10, 15}}, 50.0},
        {"no points", {}, 0.0},
        {"one point", {{5, 5}}, 0.0},
        {"two distinct points", {{5, 5}, {9, 9}, {5, 5}, {9, 9}}, 0.0},
        {"points on a line", {{5, 5}, {10, 10}, {15, 15}, {7, 7}}, 0.0},
        {"a bow tie: two triangles", {{10, 10}, {20, 20}, {20, 10}, {10, 20}}, 50.0},
        {"a square wound twice: covered twice, so even-odd leaves nothing",
         {{10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}, {20, 10}, {20, 20}, {10, 20}}, 0.0},
        {"a square with a spike out and back", {{10, 10}, {20, 10}, {30, 12}, {20, 10}, {20, 20}, {10, 20}}, 100.0},
        // A rectangle whose outline runs on around a second, overlapping one: the overlap
        // (15..20 by 10..15) is enclosed twice and drops out.
        {"an outline over itself",
         {{10, 10}, {20, 10}, {20, 20}, {15, 20}, {15, 15}, {25, 15}, {25, 5}, {15, 5}, {15, 20}, {10, 20}},
         100.0 + 100.0 - 2 * 25.0},
        {"a region half beyond the world's west edge", {{-10, 10}, {10, 10}, {10, 20}, {-10, 20}}, 100.0},
        {"a region wholly beyond the world", {{-10, -10}, {-5, -10}, {-5, -5}}, 0.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(outline_area(c.outline), c.area_m2, 1e-9) << c.name;
}

TEST(LayerShapes, MergesOverlapsOfOneLayer) {
    const std::vector<Point> first{{10, 10}, {20, 10}, {20, 20}, {10, 20}}, second{{15, 15}, {25, 15}, {25, 25}, {15, 25}};
    EXPECT_NEAR(area_m2(layer_rings({&first, &second}, {}, GRID, "test")), 175.0, 1e-9);
}

TEST(LayerShapes, BuffersLinesToRibbonsWithRoundCapsAndJoins) {
    constexpr double pi = std::numbers::pi;
    const double r = 2.0;
    struct Case {
        std::string name;
        std::vector<Point> line;
        double area_m2;
    };
    const std::vector<Case> cases{
        {"a straight road", {{5, 20}, {45, 20}}, 40 * 2 * r + pi * r * r},
        {"the same with a point on the way and a repeat", {{5, 20}, {25, 20}, {25, 20}, {45, 20}}, 40 * 2 * r + pi * r * r},
        // Two stadiums at a right angle share the disc at the corner and the square inside it.
        {"a right-angled turn", {{5, 5}, {25, 5}, {25, 25}}, 2 * (20 * 2 * r + pi * r * r) - (pi * r * r + r * r - pi * r * r / 4)},
        {"along the world's north edge: the half inside", {{10, 0}, {40, 0}}, 30 * r + pi * r * r / 2},
        {"a single point", {{10, 10}}, 0.0},
        {"one point repeated", {{10, 10}, {10, 10}}, 0.0},
    };
    for (const Case& c : cases) {
        const double got = ribbon_area(c.line, 2 * r);
        if (c.area_m2 == 0.0) {
            EXPECT_EQ(got, 0.0) << c.name;
        } else {
            // The round parts are polygons of RIBBON_QUARTER_SEGMENTS segments a quarter circle.
            EXPECT_NEAR(got, c.area_m2, c.area_m2 * 1e-3) << c.name;
            EXPECT_LT(got, c.area_m2) << c.name;
        }
    }
}

}  // namespace
}  // namespace veldrane::exporter
