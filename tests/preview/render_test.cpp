#include "preview/render.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace veldrane::preview {
namespace {

// One source patch of nx by nz samples whose height rises by slope_x per metre eastwards
// and slope_z per metre southwards, with an optional water level.
WorldView plane(std::size_t nx, std::size_t nz, double spacing, double slope_x, double slope_z,
                std::optional<double> water_m = std::nullopt) {
    WorldView world;
    world.spacing_m = spacing;
    world.width_m = static_cast<double>(nx - 1) * spacing;
    world.depth_m = static_cast<double>(nz - 1) * spacing;
    world.lattice_rows = world.lattice_columns = 1;
    PatchView patch;
    patch.max_x_m = world.width_m;
    patch.max_z_m = world.depth_m;
    patch.heights = contracts::Grid(nz, nx);
    for (std::size_t z = 0; z < nz; ++z)
        for (std::size_t x = 0; x < nx; ++x)
            patch.heights(z, x) = slope_x * static_cast<double>(x) * spacing + slope_z * static_cast<double>(z) * spacing;
    patch.water_level_m = water_m;
    world.patches.push_back(std::move(patch));
    return world;
}

TEST(Hillshade, LightComesFromTheNorthwestAtFortyFiveDegrees) {
    const double level = std::sqrt(0.5);
    EXPECT_NEAR(hillshade(0, 0), level, 1e-12);
    // Ground that faces the light square on: its normal points north-west and 45 degrees up.
    EXPECT_NEAR(hillshade(level, level), 1.0, 1e-12);
    // Ground tilted 45 degrees the other way lies parallel to the light.
    EXPECT_NEAR(hillshade(-level, -level), 0.0, 1e-12);
    EXPECT_EQ(hillshade(-5, -5), 0.0);
    // Rising eastwards (facing west) and southwards (facing north) are lit alike.
    EXPECT_NEAR(hillshade(1, 0), (0.5 + level) / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(hillshade(0, 1), hillshade(1, 0), 1e-12);
    EXPECT_NEAR(hillshade(-1, 0), (-0.5 + level) / std::sqrt(2.0), 1e-12);
}

TEST(Shading, LevelGroundKeepsItsColourAndWaterTintsTowardsBlue) {
    const Rgb colour = elevation_colour(0.4);
    EXPECT_EQ(shaded(colour, hillshade(0, 0)), colour);
    const Rgb lit = shaded(colour, hillshade(1, 0));
    const Rgb dark = shaded(colour, hillshade(-1, 0));
    EXPECT_GT(lit.g, colour.g);
    EXPECT_LT(dark.g, colour.g);
    const Rgb shallow = water_tinted(colour, 0.5);
    const Rgb deep = water_tinted(colour, 50.0);
    EXPECT_GT(shallow.b, shallow.r);
    EXPECT_LT(deep.g, shallow.g);  // deeper water hides more of the ground
    EXPECT_EQ(water_tinted(colour, 10.0), deep);
}

TEST(Render, PixelsOfATiltedPlaneWithWater) {
    // 100 by 50 m rising 0.5 m per metre eastwards, water at 10 m: west of x = 20 m is under water.
    const WorldView world = plane(11, 6, 10.0, 0.5, 0.0, 10.0);
    const Image image = render(world, 100);
    ASSERT_EQ(image.width, 100u);
    ASSERT_EQ(image.height, 50u);
    const Rgb lit_land = shaded(elevation_colour(30.25 / 50.0), hillshade(0.5 * RELIEF_EXAGGERATION, 0.0));
    EXPECT_EQ(image.at(60, 25), lit_land);  // centre x = 60.5 m, height 30.25 m
    EXPECT_EQ(image.at(60, 10), lit_land);  // the plane does not change southwards
    EXPECT_GT(image.at(60, 25).g, elevation_colour(30.25 / 50.0).g);  // facing the light: brighter than level
    const Rgb under = shaded(elevation_colour(2.75 / 50.0), hillshade(0.5 * RELIEF_EXAGGERATION, 0.0));
    EXPECT_EQ(image.at(5, 25), water_tinted(under, 10.0 - 2.75));
    EXPECT_NE(image.at(19, 25), image.at(20, 25));  // the shore: 9.75 m under water, 10.25 m dry
    EXPECT_EQ(image.at(20, 25), shaded(elevation_colour(10.25 / 50.0), hillshade(0.5 * RELIEF_EXAGGERATION, 0.0)));

    // The same plane falling eastwards faces away from the light.
    const Image falling = render(plane(11, 6, 10.0, -0.5, 0.0), 100);
    EXPECT_EQ(falling.at(60, 25), shaded(elevation_colour(19.75 / 50.0), hillshade(-0.5 * RELIEF_EXAGGERATION, 0.0)));
    EXPECT_LT(falling.at(60, 25).g, elevation_colour(19.75 / 50.0).g);
}

TEST(Render, SizeFollowsWidthAndAspectRatio) {
    const WorldView world = plane(4, 3, 2.0, 0, 0);  // 6 by 4 m
    struct Case { std::uint32_t width, height; };
    for (const Case c : {Case{3, 2}, Case{300, 200}, Case{5, 3}, Case{1, 1}, Case{2, 1}}) {
        EXPECT_EQ(picture_height(world, c.width), c.height) << c.width;
        const Image image = render(world, c.width);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
    }
    EXPECT_EQ(picture_height(plane(2, 1001, 1.0, 0, 0), 4), 4000u);  // a tall world
}

TEST(Render, OutlinesAndSceneryOverTheTerrain) {
    // A 1 by 2 layout: source, strip, source, each 10 m wide, on level ground.
    WorldView world = plane(31, 11, 1.0, 0, 0);
    world.lattice_columns = 3;
    world.patches.clear();
    for (std::size_t column = 0; column < 3; ++column) {
        PatchView patch;
        patch.kind = column == 1 ? geometry::PatchKind::transition : geometry::PatchKind::source;
        patch.lattice_column = column;
        patch.min_x_m = 10.0 * column;
        patch.max_x_m = patch.min_x_m + 10.0;
        patch.max_z_m = 10.0;
        patch.heights = contracts::Grid(11, 11, 0.0);
        world.patches.push_back(patch);
    }
    world.scenery.roads.push_back({{2.0, 5.5}, {28.0, 5.5}});
    world.scenery.prefabs.push_back({15.5, 8.5});
    const Image image = render(world, 300);  // 10 pixels a metre
    const Rgb ground = image.at(50, 30);
    const Rgb source_edge = image.at(100, 30);  // x = 10 m: a source's east edge and the strip's west edge
    const Rgb strip_edge = image.at(150, 0);    // the strip's north edge
    const Rgb road = image.at(150, 55);
    const Rgb prefab = image.at(155, 85);
    for (const Rgb mark : {source_edge, strip_edge, road, prefab}) EXPECT_NE(mark, ground);
    EXPECT_NE(source_edge, strip_edge);
    EXPECT_EQ(image.at(299, 30), source_edge);  // the east border falls in the last column
    EXPECT_EQ(image.at(150, 99), strip_edge);   // and the south border in the last row
    EXPECT_EQ(image.at(10, 0), source_edge);
    EXPECT_EQ(image.at(150, 56), road);  // roads are two pixels wide
    EXPECT_NE(road, prefab);
}

}  // namespace
}  // namespace veldrane::preview
