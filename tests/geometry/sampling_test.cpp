#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "contracts/error.hpp"
#include "geometry/sampling.hpp"

namespace veldrane::geometry {
namespace {

using contracts::Grid;

Grid cell(double nw, double ne, double sw, double se) {
    Grid g(2, 2);
    g(0, 0) = nw;
    g(0, 1) = ne;
    g(1, 0) = sw;
    g(1, 1) = se;
    return g;
}

TEST(SampleHeight, TwoTrianglesPerCell) {
    const Grid g = cell(0, 1, 2, 3);
    struct Case { double x, z, height; };
    for (const Case& c : {Case{0.75, 0.25, 1.25}, Case{0.25, 0.75, 1.75}, Case{0.5, 0.5, 1.5}, Case{1, 1, 3},
                          Case{0, 0, 0}, Case{1, 0, 1}, Case{0, 1, 2}})
        EXPECT_EQ(sample_height(g, 1.0, c.x, c.z), c.height) << c.x << ", " << c.z;
    // On the diagonal the north-east formula is used; here the other one rounds differently.
    const Grid diagonal = cell(5.219, -0.555, -2.408, -5.801);
    const double third = 1.0 / 3.0;
    EXPECT_EQ(sample_height(diagonal, 3.0, 1.0, 1.0), 5.219 + third * (-0.555 - 5.219) + third * (-5.801 + 0.555));
    EXPECT_NE(5.219 + third * (-0.555 - 5.219) + third * (-5.801 + 0.555),
              5.219 + third * (-2.408 - 5.219) + third * (-5.801 + 2.408));
    // A saddle tells the triangles apart: nw + u (ne - nw) + v (se - ne) north-east of the diagonal.
    const Grid saddle = cell(0, 4, 8, 0);
    EXPECT_EQ(sample_height(saddle, 2.0, 1.5, 0.5), 0 + 0.75 * 4 + 0.25 * (0 - 4));
    EXPECT_EQ(sample_height(saddle, 2.0, 0.5, 1.5), 0 + 0.75 * 8 + 0.25 * (0 - 8));
}

TEST(SampleHeight, EdgesBelongToTheLastCell) {
    Grid g(3, 3);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) g(i, j) = static_cast<double>(10 * i + j);
    EXPECT_EQ(sample_height(g, 2.0, 4.0, 1.0), 2.0 + 0.5 * 10.0);  // east edge, u = 1
    EXPECT_EQ(sample_height(g, 2.0, 4.0, 4.0), 22.0);
    EXPECT_EQ(sample_height(g, 2.0, 3.0, 4.0), 21.5);  // south edge
}

TEST(SampleHeight, ToleranceOutsideTheGrid) {
    Grid small(501, 501, 7.0);  // 500 m wide: tolerance 1e-09 m
    small(0, 0) = 3.0;
    EXPECT_EQ(sample_height(small, 1.0, -1e-09, 0.0), 3.0);
    EXPECT_EQ(sample_height(small, 1.0, 500.0 + 1e-09, 500.0), 7.0);
    Grid wide(2, 2, 0.0);  // 4 km wide: tolerance 4e-09 m
    EXPECT_NO_THROW(sample_height(wide, 4000.0, -3.9e-09, 0.0));

    const double inf = std::numeric_limits<double>::infinity();
    struct Case { const Grid* grid; double spacing, x, z; };
    for (const Case& c : {Case{&small, 1.0, -2e-09, 0.0}, Case{&small, 1.0, 0.0, 500.000001},
                          Case{&wide, 4000.0, -4.1e-09, 0.0}, Case{&small, 1.0, NAN, 1.0},
                          Case{&small, 1.0, 1.0, inf}, Case{&small, 1.0, -inf, 1.0}}) {
        try {
            sample_height(*c.grid, c.spacing, c.x, c.z);
            ADD_FAILURE() << "accepted " << c.x << ", " << c.z;
        } catch (const contracts::CompilerError& e) {
            EXPECT_STREQ(e.what(), "Terrain query outside patch");
        }
    }
}

TEST(TriangleMaxSlope, SteepestTriangleInDegrees) {
    EXPECT_EQ(triangle_max_slope(Grid(3, 4, 12.0), 2.0), 0.0);
    Grid ramp(3, 3);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) ramp(i, j) = 2.5 * static_cast<double>(j);
    EXPECT_DOUBLE_EQ(triangle_max_slope(ramp, 2.5), 45.0);
    Grid plane(4, 5);
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 5; ++j) plane(i, j) = 0.3 * static_cast<double>(j) - 0.4 * static_cast<double>(i);
    EXPECT_NEAR(triangle_max_slope(plane, 1.0), std::atan(0.5) * 180.0 / M_PI, 1e-12);
    // Only one triangle of the cell rises, by sqrt(2) per metre: the north-east, then the south-west.
    EXPECT_NEAR(triangle_max_slope(cell(0, 1, 0, 0), 1.0), 54.7356103172453, 1e-12);
    EXPECT_NEAR(triangle_max_slope(cell(0, 0, 1, 0), 1.0), 54.7356103172453, 1e-12);
    // The hypotenuse must not overflow in its squares.
    EXPECT_NEAR(triangle_max_slope(cell(0, 1e200, 0, 0), 1e200), 54.7356103172453, 1e-12);
}

// The steepest slope skips hypot for triangles that cannot win; the result must be the one
// that taking every hypotenuse gives, bit for bit, at any scale and with many near-ties.
TEST(TriangleMaxSlope, SameAsEveryHypotenuse) {
    std::mt19937_64 random(7);
    for (double scale : {1e-300, 1e-160, 1e-150, 1e-20, 1.0, 3.7, 1e150, 1e160, 1e300}) {
        for (int pattern = 0; pattern < 3; ++pattern) {
            Grid g(40, 50);
            std::uniform_int_distribution<int> small(-6, 6);
            std::uniform_real_distribution<double> unit(-1.0, 1.0);
            for (std::size_t i = 0; i < g.rows(); ++i)
                for (std::size_t j = 0; j < g.columns(); ++j) {
                    // Small integers give many equal hypotenuses; a checkerboard of values a
                    // few units in the last place apart gives hypotenuses that differ in the
                    // last bits only, where the sum of squares may round the other way.
                    const double ulps = 1.0 + std::ldexp(static_cast<double>(small(random)), -52);
                    g(i, j) = pattern == 0 ? scale * small(random)
                              : pattern == 1 ? scale * unit(random)
                                             : ((i + j) % 2 == 0 ? 0.0 : scale * ulps);
                }
            double steepest = 0.0;
            for (std::size_t i = 0; i + 1 < g.rows(); ++i)
                for (std::size_t j = 0; j + 1 < g.columns(); ++j) {
                    steepest = std::max(steepest, std::hypot(g(i, j + 1) - g(i, j), g(i + 1, j + 1) - g(i, j + 1)));
                    steepest = std::max(steepest, std::hypot(g(i + 1, j + 1) - g(i + 1, j), g(i + 1, j) - g(i, j)));
                }
            for (double spacing : {0.5, 3.0}) {
                const double expected = std::atan(steepest / spacing) * (180.0 / std::numbers::pi);
                EXPECT_EQ(triangle_max_slope(g, spacing), expected) << scale << " pattern " << pattern;
            }
        }
    }
}

}  // namespace
}  // namespace veldrane::geometry
