#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "geometry/constructors.hpp"
#include "geometry/hermite.hpp"
#include "geometry/terrain_fixture.hpp"

namespace veldrane::geometry {
namespace {

using contracts::Grid;
using test_support::make_bundle;
using test_support::surface_layout;

TEST(Hermite, EndValuesAreExact) {
    const Grid b = basis({0.0, 1.0});
    const Grid d = basis_derivative({0.0, 1.0});
    const double at_zero[4] = {1, 0, 0, 0}, at_one[4] = {0, 1, 0, 0};
    const double slope_zero[4] = {0, 0, 1, 0}, slope_one[4] = {0, 0, 0, 1};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(b(i, 0), at_zero[i]) << i;
        EXPECT_EQ(b(i, 1), at_one[i]) << i;
        EXPECT_EQ(d(i, 0), slope_zero[i]) << i;
        EXPECT_EQ(d(i, 1), slope_one[i]) << i;
    }
    // Inside, the four values are the cubics as written.
    const Grid mid = basis({0.25});
    EXPECT_DOUBLE_EQ(mid(0, 0), 0.84375);
    EXPECT_DOUBLE_EQ(mid(1, 0), 0.15625);
    EXPECT_DOUBLE_EQ(mid(2, 0), 0.140625);
    EXPECT_DOUBLE_EQ(mid(3, 0), -0.046875);
    EXPECT_DOUBLE_EQ(basis_derivative({0.25})(0, 0), -1.125);
}

TEST(Hermite, GapParametersEndExactlyAtOne) {
    EXPECT_EQ(gap_parameters(2), (std::vector<double>{0.0, 0.5, 1.0}));
    const double third = 1.0 / 3.0;
    EXPECT_EQ(gap_parameters(3), (std::vector<double>{0.0, third, 2.0 * third, 1.0}));
    for (std::int64_t g : {7, 49, 99}) EXPECT_EQ(gap_parameters(g).back(), 1.0) << g;
}

TEST(EdgeView, ReadsAndWritesThroughToTheGrid) {
    Grid grid(3, 4);
    for (std::size_t i = 0; i < grid.size(); ++i) grid.values()[i] = static_cast<double>(i);
    struct Case { Side side; std::vector<double> values; };
    for (const Case& c : {Case{Side::north, {0, 1, 2, 3}}, Case{Side::south, {8, 9, 10, 11}},
                          Case{Side::west, {0, 4, 8}}, Case{Side::east, {3, 7, 11}}}) {
        const ConstEdgeView line = edge(std::as_const(grid), c.side);
        ASSERT_EQ(line.size(), c.values.size());
        for (std::size_t i = 0; i < line.size(); ++i) EXPECT_EQ(line[i], c.values[i]) << side_name(c.side);
    }
    edge(grid, Side::east)[1] = -1.0;
    EXPECT_EQ(grid(1, 3), -1.0);
}

TEST(Patch, EdgeCoordinatesFollowTheEdges) {
    Patch patch;
    patch.grid_x = 10;
    patch.grid_z = 20;
    patch.heights = std::make_shared<Grid>(2, 3);
    using V = std::vector<GridVertex>;
    EXPECT_EQ(patch.edge_coordinates(Side::north), (V{{10, 20}, {11, 20}, {12, 20}}));
    EXPECT_EQ(patch.edge_coordinates(Side::south), (V{{10, 21}, {11, 21}, {12, 21}}));
    EXPECT_EQ(patch.edge_coordinates(Side::west), (V{{10, 20}, {10, 21}}));
    EXPECT_EQ(patch.edge_coordinates(Side::east), (V{{12, 20}, {12, 21}}));
}

TEST(SourcePatch, DerivativesUseCentralAndOneSidedDifferences) {
    // Rows: h = x^2 along x (0, 1, 4, 9) with spacing 2, and a second row 10 higher.
    Grid heights(2, 4);
    for (std::size_t j = 0; j < 4; ++j) {
        heights(0, j) = static_cast<double>(j * j);
        heights(1, j) = heights(0, j) + 10.0;
    }
    const bundle::Bundle b = make_bundle(1, 2, heights);
    const Patch p = source_patch(b, 2.0, 3);
    const std::vector<double> expected_dx = {0.5, 1.0, 2.0, 2.5};
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 4; ++j) {
            EXPECT_EQ((*p.dx)(i, j), expected_dx[j]);
            EXPECT_EQ((*p.dz)(i, j), 5.0);  // two rows: the one-sided difference at both
            EXPECT_EQ((*p.dxz)(i, j), 0.0);
        }
    EXPECT_EQ(p.heights, b.heights);  // shared, not copied
    EXPECT_EQ(p.identifier, "map-1-2");
    EXPECT_EQ(p.kind, PatchKind::source);
    EXPECT_EQ(p.lattice_row, 2);
    EXPECT_EQ(p.lattice_column, 4);
    EXPECT_EQ(p.grid_x, 2 * (4 - 1 + 3));
    EXPECT_EQ(p.grid_z, 1 * (2 - 1 + 3));
    EXPECT_EQ(p.source_id, "src-1-2");
}

// Sources cut from one plane: every patch between them lies on that plane, with its
// gradient as derivatives (cubic Hermite interpolation reproduces linear functions).
TEST(HermitePatches, ReproduceAPlane) {
    const double spacing = 2.5;
    const std::int64_t g = 3;
    auto plane = [](double x, double z) { return 7.0 + 0.25 * x - 0.125 * z; };
    const auto bundles = surface_layout(2, 2, 4, 5, g, spacing, plane);
    std::vector<Patch> sources;
    for (const auto& b : bundles) sources.push_back(source_patch(b, spacing, g));
    const Patch patches[] = {strip_patch(sources[0], sources[1], "x", spacing, g),
                             strip_patch(sources[0], sources[2], "z", spacing, g),
                             corner_patch(sources[0], sources[1], sources[2], sources[3], spacing, g)};
    for (const Patch& p : patches) {
        for (std::size_t i = 0; i < p.nz(); ++i)
            for (std::size_t j = 0; j < p.nx(); ++j) {
                const double x = static_cast<double>(p.grid_x + static_cast<std::int64_t>(j)) * spacing;
                const double z = static_cast<double>(p.grid_z + static_cast<std::int64_t>(i)) * spacing;
                EXPECT_NEAR((*p.heights)(i, j), plane(x, z), 1e-12) << p.identifier;
                EXPECT_NEAR((*p.dx)(i, j), 0.25, 1e-13) << p.identifier;
                EXPECT_NEAR((*p.dz)(i, j), -0.125, 1e-13) << p.identifier;
                EXPECT_NEAR((*p.dxz)(i, j), 0.0, 1e-13) << p.identifier;
            }
    }
}

using Place = std::array<std::int64_t, 4>;
// rows, columns, grid_x, grid_z
Place place(const Patch& p) {
    return {static_cast<std::int64_t>(p.nz()), static_cast<std::int64_t>(p.nx()), p.grid_x, p.grid_z};
}

TEST(StripPatch, ShapePlacementAndIdentity) {
    const auto bundles = surface_layout(2, 2, 4, 5, 2, 1.0, [](double x, double z) { return x * z; });
    std::vector<Patch> s;
    for (const auto& b : bundles) s.push_back(source_patch(b, 1.0, 2));
    const Patch x = strip_patch(s[0], s[1], "x", 1.0, 2);
    EXPECT_EQ(x.identifier, "strip-0-1");
    EXPECT_EQ(x.kind, PatchKind::transition);
    EXPECT_EQ(place(x), (Place{5, 3, 3, 0}));
    EXPECT_FALSE(x.source_id.has_value());
    const Patch z = strip_patch(s[1], s[3], "z", 1.0, 2);
    EXPECT_EQ(z.identifier, "strip-1-2");
    EXPECT_EQ(place(z), (Place{3, 4, 5, 4}));
    const Patch c = corner_patch(s[0], s[1], s[2], s[3], 1.0, 2);
    EXPECT_EQ(c.identifier, "corner-1-1");
    EXPECT_EQ(place(c), (Place{3, 3, 3, 4}));
}

void expect_same_line(ConstEdgeView a, ConstEdgeView b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << what << " at " << i;
}

// Strips and corners start from the sources' own edge values, exactly: heights and the
// derivative along the edge (the across derivative passes through L and back).
TEST(HermitePatches, MeetTheSourceEdgesExactly) {
    const double spacing = 3.0;
    const std::int64_t g = 7;
    auto wavy = [](double x, double z) { return 40.0 * std::sin(x / 23.0) * std::cos(z / 17.0) + 0.01 * x * z; };
    const auto bundles = surface_layout(2, 2, 6, 5, g, spacing, wavy);
    std::vector<Patch> s;
    for (const auto& b : bundles) s.push_back(source_patch(b, spacing, g));

    const Patch x = strip_patch(s[0], s[1], "x", spacing, g);
    expect_same_line(edge(*x.heights, Side::west), edge(*s[0].heights, Side::east), "x west heights");
    expect_same_line(edge(*x.heights, Side::east), edge(*s[1].heights, Side::west), "x east heights");
    expect_same_line(edge(*x.dz, Side::west), edge(*s[0].dz, Side::east), "x west dz");
    expect_same_line(edge(*x.dz, Side::east), edge(*s[1].dz, Side::west), "x east dz");

    const Patch z = strip_patch(s[0], s[2], "z", spacing, g);
    expect_same_line(edge(*z.heights, Side::north), edge(*s[0].heights, Side::south), "z north heights");
    expect_same_line(edge(*z.heights, Side::south), edge(*s[2].heights, Side::north), "z south heights");
    expect_same_line(edge(*z.dx, Side::north), edge(*s[0].dx, Side::south), "z north dx");
    expect_same_line(edge(*z.dx, Side::south), edge(*s[2].dx, Side::north), "z south dx");
    // Across the gap, derivatives leave as L * m / L: the source's values up to rounding.
    auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-12 * (1.0 + std::fabs(b)); };
    for (std::size_t k = 0; k < z.nx(); ++k) {
        EXPECT_PRED2(near, (*z.dz)(0, k), (*s[0].dz)(s[0].nz() - 1, k));
        EXPECT_PRED2(near, (*z.dxz)(z.nz() - 1, k), (*s[2].dxz)(0, k));
    }
    for (std::size_t k = 0; k < x.nz(); ++k) {
        EXPECT_PRED2(near, (*x.dx)(k, x.nx() - 1), (*s[1].dx)(k, 0));
        EXPECT_PRED2(near, (*x.dxz)(k, 0), (*s[0].dxz)(k, s[0].nx() - 1));
    }

    const Patch c = corner_patch(s[0], s[1], s[2], s[3], spacing, g);
    const std::size_t last = static_cast<std::size_t>(g);
    EXPECT_EQ((*c.heights)(0, 0), (*s[0].heights)(4, 5));
    EXPECT_EQ((*c.heights)(0, last), (*s[1].heights)(4, 0));
    EXPECT_EQ((*c.heights)(last, 0), (*s[2].heights)(0, 5));
    EXPECT_EQ((*c.heights)(last, last), (*s[3].heights)(0, 0));
    // Along its west edge the corner holds the cubic of the z strip's east edge, up to rounding.
    for (std::size_t j = 0; j <= last; ++j)
        EXPECT_NEAR((*c.heights)(j, 0), (*z.heights)(j, z.nx() - 1), 1e-11) << j;
}

}  // namespace
}  // namespace veldrane::geometry

namespace veldrane::geometry {
namespace {

// A source's derivatives are held along its sides only; whether every one of them is finite
// is still decided for all of them: by a bound on the heights where that settles it, by the
// differences themselves where it does not.
TEST(SourcePatch, DerivativesAreFiniteExactlyWhereEveryDifferenceIs) {
    struct Case { const char* what; std::vector<std::vector<double>> rows; double spacing; bool dx, dz; };
    const double big = 0.9e308, huge = 1.7e308;
    const Case cases[] = {
        {"moderate", {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 8, 7, 6}, {5, 4, 3, 2}}, 0.5, true, true},
        // Beyond the bound, but every difference is zero.
        {"level at the top of the range", {{huge, huge, huge}, {huge, huge, huge}, {huge, huge, huge}}, 0.5, true, true},
        // Only the central difference at (1, 1) overflows: an inner value of dx.
        {"inner overflow along x", {{0, 0, 0, 0}, {-big, 0, big, big}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 1.0, false, true},
        // Only the central difference at (1, 2) overflows along z.
        {"inner overflow along z", {{0, 0, -big, 0}, {0, 0, 0, 0}, {0, 0, big, 0}, {0, 0, big, 0}}, 1.0, true, false},
        // One-sided differences at the north-west corner, along both axes.
        {"corner overflow", {{-big, big, 0}, {0, 0, 0}, {0, 0, 0}}, 0.5, false, false},
    };
    for (const Case& c : cases) {
        Grid heights(c.rows.size(), c.rows.front().size());
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            for (std::size_t j = 0; j < c.rows[i].size(); ++j) heights(i, j) = c.rows[i][j];
        const Patch p = source_patch(make_bundle(0, 0, heights), c.spacing, 2);
        EXPECT_EQ(p.dx->all_finite(), c.dx) << c.what;
        EXPECT_EQ(p.dz->all_finite(), c.dz) << c.what;
        // The same verdict as on every value computed and held.
        Grid whole_dx = *p.dx, whole_dz = *p.dz;
        whole_dx.values();
        whole_dz.values();
        ASSERT_FALSE(whole_dx.outer_only() || whole_dz.outer_only());
        EXPECT_EQ(whole_dx.all_finite(), c.dx) << c.what;
        EXPECT_EQ(whole_dz.all_finite(), c.dz) << c.what;
    }
}

}  // namespace
}  // namespace veldrane::geometry
