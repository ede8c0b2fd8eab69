#include "export/layers/water_coverage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veldrane::exporter {
namespace {

TEST(WaterArea, IsThePartOfAQuarterCellBelowTheLevelOnTheCellsTriangles) {
    struct Case {
        std::string name;
        double nw, ne, sw, se, level;
        double a0, a1, b0, b1;
        double area;
    };
    const std::vector<Case> cases{
        {"wholly below", 0, 0, 0, 0, 1, 0, 0.5, 0, 0.5, 0.25},
        {"wholly above", 2, 2, 2, 2, 1, 0, 0.5, 0, 0.5, 0.0},
        {"at the level counts as dry", 1, 1, 1, 1, 1, 0, 0.5, 0, 0.5, 0.0},
        // A plane rising eastwards, h = a: below 0.25 west of a = 0.25.
        {"a ramp, the northwest quarter", 0, 1, 0, 1, 0.25, 0, 0.5, 0, 0.5, 0.125},
        {"a ramp, the northeast quarter", 0, 1, 0, 1, 0.25, 0.5, 1, 0, 0.5, 0.0},
        {"a ramp, the southwest quarter", 0, 1, 0, 1, 0.75, 0, 0.5, 0.5, 1, 0.25},
        {"a ramp, the southeast quarter", 0, 1, 0, 1, 0.75, 0.5, 1, 0.5, 1, 0.125},
        // Only the southeast corner raised: the northeast triangle is h = b, the southwest one
        // h = a, so the southeast quarter lies at 0.5 or above and the northwest one below.
        {"one raised corner, southeast quarter", 0, 0, 0, 1, 0.5, 0.5, 1, 0.5, 1, 0.0},
        {"one raised corner, northwest quarter", 0, 0, 0, 1, 0.5, 0, 0.5, 0, 0.5, 0.25},
        // Below 0.75 in the southeast quarter: b < 0.75 on the northeast triangle, a < 0.75 on
        // the southwest one, each the band of width 0.25 less its corner triangle.
        {"one raised corner, level three quarters", 0, 0, 0, 1, 0.75, 0.5, 1, 0.5, 1,
         2 * (0.25 * 0.5 - 0.25 * 0.25 / 2)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(area_below(c.nw, c.ne, c.sw, c.se, c.level, c.a0, c.a1, c.b0, c.b1), c.area, 1e-15) << c.name;
}

}  // namespace
}  // namespace veldrane::exporter
