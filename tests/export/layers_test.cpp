/*
 * Reads back what write_layers puts in a layers folder and holds it against areas, names and
 * heights known by another way. A small scenario with known shapes is written once for its suite,
 * whose tests then share the folder in memory. The example world has its areas worked out again
 * from outlines and lines, and a world of 2 by 2 patches has its derived rasters compared vertex
 * by vertex. Weight maps from both of the first two go through the same check of sums and packs,
 * and the closing tests call the normal and hillshade functions directly with hand-worked values.
 */
#include "export/layers/layers_folder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

#include "compiler/compile_world.hpp"
#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/schema_catalog.hpp"
#include "export/layers/layer_rules.hpp"
#include "export/layers/manifest.hpp"
#include "export/layers/weights.hpp"
#include "export/raster/derived_rasters.hpp"
#include "export/world.hpp"
#include "export_fixture.hpp"
#include "heightmap_reader.hpp"
#include "layers_fixture.hpp"
#include "support/scratch_directory.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {
namespace {

namespace fs = std::filesystem;
using testing::LayersFolder;

// Every pixel's weights sum to 255, and the packs hold the maps four at a time in manifest
// order, zero where the last pack runs out of layers.
void expect_whole_weights(const LayersFolder& folder) {
    // The first map gives the pixel count, so there must be one. A fatal failure in this function
    // ends the function, not the test that called it.
    ASSERT_FALSE(folder.maps.empty());
    const std::size_t pixels = folder.maps[0].samples.size();
    for (std::size_t p = 0; p < pixels; ++p) {
        int sum = 0;
        for (const testing::Png8& map : folder.maps) sum += map.samples[p];
        // The sum is kept in an int, so weights that add up to more than 255 show as such and do
        // not wrap.
        ASSERT_EQ(sum, 255) << "pixel " << p;
    }
    // Division rounded up: seven maps give (7 + 3) / 4 = 2 packs, and eight give 2 as well.
    ASSERT_EQ(folder.packs.size(), (folder.maps.size() + 3) / 4);
    for (std::size_t k = 0; k < folder.packs.size(); ++k) {
        ASSERT_EQ(folder.packs[k].channels, 4u);
        for (std::size_t c = 0; c < 4; ++c) {
            // Channel 3 of pack 1 stands for layer 7. With seven maps, numbered 0 to 6, that is
            // past the end, and the channel must be zero throughout.
            const std::size_t layer = 4 * k + c;
            for (std::size_t p = 0; p < pixels; ++p)
                ASSERT_EQ(folder.packs[k].samples[4 * p + c], layer < folder.maps.size() ? folder.maps[layer].samples[p] : 0)
                    << "pack " << k << " channel " << c << " pixel " << p;
        }
    }
}

// Looks a layer up by name and gives the named number from its manifest entry. An unknown name is
// recorded as a failure and counts as 0, so the calling test still runs on and reports its other
// layers.
double manifest_area(const LayersFolder& folder, const std::string& name, const char* member) {
    for (const contracts::Json& layer : folder.manifest.at("layers").as_array())
        if (layer.at("name").as_string() == name) return layer.at(member).as_number();
    ADD_FAILURE() << "no layer " << name;
    return 0.0;
}

// The scenario is built, loaded, written and read back once, and the tests take the result as
// constant. The package stays on disk in the scratch directory because one test loads it a second
// time.
class LayersScenario : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new test_support::ScratchDirectory();
        const fs::path package = testing::scenario_package(scratch_->path());
        write_layers(load_world(validation::validate_package(package)), scratch_->path() / "layers");
        // The decoded maps, packs and manifest are kept in memory; tests that need the files
        // themselves go through path().
        folder_ = new LayersFolder(testing::read_layers_folder(scratch_->path() / "layers"));
    }
    static void TearDownTestSuite() {
        delete folder_;
        delete scratch_;
    }
    static const LayersFolder& folder() { return *folder_; }
    static fs::path path() { return scratch_->path() / "layers"; }

private:
    static inline test_support::ScratchDirectory* scratch_ = nullptr;
    static inline LayersFolder* folder_ = nullptr;
};

TEST_F(LayersScenario, OrdersTheLayersByPriorityAndNamesThemForFiles) {
    // The list's order is the priority, highest first, with base behind all the others. The kind
    // "Wood land" turns up as wood-land, the form used in the file names.
    EXPECT_EQ(folder().names,
              (std::vector<std::string>{"road", "water", "hedgerow", "settlement", "meadow", "wood-land", "base"}));
    const contracts::Json& layers = folder().manifest.at("layers");
    EXPECT_EQ(layers[5].at("kind").as_string(), "Wood land");
    EXPECT_EQ(layers[5].at("item_ids")[0].as_string(), "r0c0:entity:wood");
    EXPECT_EQ(layers[1].at("item_ids").as_array().size(), 2u);  // a water region per source patch
    // Base is what no shape covers, so it has no collection to name.
    EXPECT_TRUE(layers[6].at("collection").is_null());
    for (std::size_t i = 0; i < layers.as_array().size(); ++i) {
        EXPECT_EQ(layers[i].at("priority").as_integer(), static_cast<std::int64_t>(i));
        EXPECT_EQ(layers[i].at("pack").as_integer(), static_cast<std::int64_t>(i / 4));
        // Layer 5 goes to pack 5 / 4 = 1 and channel 5 % 4 = 1, which is "g".
        EXPECT_EQ(layers[i].at("channel").as_string(), std::string(1, "rgba"[i % 4]));
    }
    // Seven layers leave the last channel of the second pack without one, and the manifest holds
    // an empty value in its place.
    EXPECT_EQ(folder().manifest.at("packs")[1].at("channels")[3], contracts::Json());
    // Encoding the parsed manifest again must give the file's own bytes, so the file is in the
    // writer's form and nothing is lost in reading.
    EXPECT_EQ(contracts::read_file(path() / "layers.json"), contracts::json_bytes(folder().manifest));
    contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
    contracts::validate_schema(folder().manifest, LAYERS_SCHEMA, "layers.json");

    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(path()))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), path()).string());
    // Directory iteration has no set order, so the names are sorted before comparing. The list is
    // complete: a stray file fails the test as much as a missing one.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"heights.tif", "hillshade.png", "layers.json", "layers/base.png",
                                               "layers/hedgerow.png", "layers/meadow.png", "layers/road.png",
                                               "layers/settlement.png", "layers/water.png", "layers/wood-land.png",
                                               "normals-directx.png", "normals.png", "slope.tif", "splat/splat-0.png",
                                               "splat/splat-1.png"}));
}

TEST_F(LayersScenario, SharesEveryPixelOutAndEachLayerTakesTheAreaOfItsShapes) {
    expect_whole_weights(folder());
    // Keyed by layer name; at() throws for a name the scenario does not expect, which fails the
    // test.
    const std::map<std::string, double> expected = testing::scenario_areas(DEFAULT_HEDGEROW_WIDTH_M);
    for (std::size_t i = 0; i < folder().names.size(); ++i) {
        const std::string& name = folder().names[i];
        const double area = expected.at(name);
        // The 8-bit weights within 0.5%; the shares before rounding within the round parts'
        // polygons (0.2% of a circle).
        EXPECT_NEAR(testing::weighted_area_m2(folder().maps[i], folder().spacing_m), area, area * 0.005) << name;
        EXPECT_NEAR(manifest_area(folder(), name, "covered_area_m2"), area, area * 0.002) << name;
    }
    // The wood's own shape is its whole rectangle; the meadow takes the overlap.
    EXPECT_NEAR(manifest_area(folder(), "wood-land", "shape_area_m2"), 120.0, 1e-9);
    const std::uint32_t width = folder().maps[0].width;
    // Samples a layer's map at a place in metres, at the scenario's spacing of 0.5 m: (41, 12) is
    // column 82, row 24. The casts cut off fractions, so places should be multiples of 0.5, and
    // the name must be one of the folder's layers.
    const auto at = [&](const char* name, double x_m, double z_m) {
        const std::size_t layer = static_cast<std::size_t>(
            std::find(folder().names.begin(), folder().names.end(), name) - folder().names.begin());
        return folder().maps[layer].samples[static_cast<std::size_t>(z_m / 0.5) * width + static_cast<std::size_t>(x_m / 0.5)];
    };
    // Meadow and wood both cover this place. Meadow has priority 4 and wood 5, so meadow takes the
    // whole pixel and leaves wood nothing.
    EXPECT_EQ(at("meadow", 10, 7), 255);
    EXPECT_EQ(at("wood-land", 10, 7), 0);
    EXPECT_EQ(at("wood-land", 15, 12), 255);
    EXPECT_EQ(at("water", 60, 30), 255);
    EXPECT_EQ(at("base", 60, 20), 255);
    // The road's cap reaches over the seam into the transition strip.
    EXPECT_EQ(at("road", 41, 12), 255);
    // Half a cell on the world's edge: wholly meadow.
    EXPECT_EQ(at("meadow", 0, 5), 255);
    EXPECT_EQ(at("meadow", 5, 0), 255);
}

TEST_F(LayersScenario, GivesTheSameWeightsThroughTheBandsAndTheWholeGrids) {
    const fs::path package = path().parent_path() / "package";
    // The world is loaded afresh from the package, so these grids owe nothing to the run that
    // wrote the files.
    const World world = load_world(validation::validate_package(package));
    const LayerWeights weights(world);
    const std::vector<std::vector<std::uint8_t>> grids = weight_grids(weights);
    ASSERT_EQ(grids.size(), folder().maps.size());
    for (std::size_t i = 0; i < grids.size(); ++i) EXPECT_EQ(grids[i], folder().maps[i].samples) << folder().names[i];
    // A band taken on its own, out of order, is the same band.
    WeightBand band;
    // Band 2 is the first one asked for from outside, into an empty WeightBand, so its result must
    // not rest on bands 0 and 1 having been filled in the same buffer.
    weights.band(2, band);
    EXPECT_EQ(band.first_row, 2 * WEIGHT_BAND_ROWS);
    // The offset skips the rows before the band, each points_x() weights long, and the comparison
    // runs for as many weights as the band holds.
    for (std::size_t i = 0; i < grids.size(); ++i)
        EXPECT_TRUE(std::equal(band.weights[i].begin(), band.weights[i].end(),
                               grids[i].begin() + band.first_row * weights.points_x()));
}

TEST(LayersExampleWorld, MatchesTheAreasOfItsRegionsRoadsAndHedgerows) {
    test_support::ScratchDirectory scratch;
    contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
    compiler::compile_world(VELDRANE_SOURCE_DIR "/examples/layout.json", scratch / "package");
    const World world = load_world(validation::validate_package(scratch / "package"));
    write_layers(world, scratch / "layers");
    const LayersFolder folder = testing::read_layers_folder(scratch / "layers");
    expect_whole_weights(folder);

    // Every layer's weights give back the area its shares take.
    double world_area = 0.0;
    for (std::size_t i = 0; i < folder.names.size(); ++i) {
        const double area = manifest_area(folder, folder.names[i], "covered_area_m2");
        // The limit is half a percent but at least 1 square metre, which takes over for layers
        // under 200 square metres, where rounding to 8 bits weighs more.
        EXPECT_NEAR(testing::weighted_area_m2(folder.maps[i], folder.spacing_m), area, std::max(area * 0.005, 1.0))
            << folder.names[i];
        world_area += area;
    }
    // The areas come from the shares before rounding, so together they must fill the world's
    // 374,544 square metres almost exactly.
    EXPECT_NEAR(world_area, 612.0 * 612.0, 1e-6);

    // Each layer's own shapes: the regions' shoelace areas (no two of a layer overlap), the
    // hedgerows' straight ribbons; the road layer takes its shapes whole, being first.
    std::map<std::string, double> expected;
    // Half the width is also the radius of the round ends.
    const double r = DEFAULT_HEDGEROW_WIDTH_M / 2.0;
    for (const Layer& layer : world_layers(world)) {
        double area = 0.0;
        for (const std::vector<Point>* outline : layer.outlines) {
            double twice = 0.0;
            for (std::size_t k = 0; k < outline->size(); ++k) {
                const Point& a = (*outline)[k];
                // The index wraps, so the last point is joined back to the first and the outline
                // is closed.
                const Point& b = (*outline)[(k + 1) % outline->size()];
                twice += a.x_m * b.z_m - b.x_m * a.z_m;
            }
            // The absolute value is taken for each outline, so its direction does not matter. A
            // rectangle of 2 by 3 from the origin sums to 0 + 6 + 6 + 0 = 12, which gives 6.
            area += std::abs(twice) / 2.0;
        }
        if (layer.role == LayerRole::hedgerow)
            for (const LineShape& line : layer.lines) {
                // The formula below holds for a single straight piece; at a bend the ribbons of
                // two pieces would overlap.
                ASSERT_EQ(line.points->size(), 2u);
                const double length = std::hypot((*line.points)[1].x_m - (*line.points)[0].x_m,
                                                 (*line.points)[1].z_m - (*line.points)[0].z_m);
                // A straight ribbon plus two half discs, which make one whole disc. For a length
                // of 10 and a width of 2 that is 20 + 3.14 = 23.14.
                area += length * 2 * r + std::numbers::pi * r * r;
            }
        // Layers for which nothing was added up, such as base, are left out. The road is among
        // them, since its lines are not measured here; it is checked by itself at the end.
        if (area > 0.0) expected[layer.name] = area;
    }
    // Without this count, a layer whose area came out as 0 would drop out of the comparison
    // unnoticed.
    EXPECT_EQ(expected.size(), 7u);  // hedgerow, settlement and five kinds
    // Areas of polygons must match to rounding error. The hedgerows get 0.2% because their round
    // ends are polygons in the export and true circles in the sum above.
    for (const auto& [name, area] : expected)
        EXPECT_NEAR(manifest_area(folder, name, "shape_area_m2"), area, area * (name == "hedgerow" ? 0.002 : 1e-9)) << name;
    // No layer comes before the road, so nothing is taken from its shapes and the two areas are
    // the same.
    EXPECT_NEAR(manifest_area(folder, "road", "covered_area_m2"), manifest_area(folder, "road", "shape_area_m2"), 1e-6);
}

// The derived rasters hold, vertex for vertex, the heights, normals and slopes of the world
// grid: on a 2 by 2 world, seams in both directions at a spacing whose multiples are inexact.
TEST(LayersDerivedRasters, HoldTheWorldGridsHeightsNormalsAndSlopes) {
    test_support::ScratchDirectory scratch;
    const fs::path package = testing::compile_world_package(scratch.path(), 2, 2, 9, 7, 0.3, 3);
    const World world = load_world(validation::validate_package(package));
    write_layers(world, scratch / "layers");
    const testing::Tiff32 heights = testing::read_tiff32(scratch / "layers" / "heights.tif");
    const testing::Tiff32 slope = testing::read_tiff32(scratch / "layers" / "slope.tif");
    const testing::Png8 normals = testing::read_png8(scratch / "layers" / "normals.png");
    const testing::Png8 directx = testing::read_png8(scratch / "layers" / "normals-directx.png");
    const testing::Png8 hillshade = testing::read_png8(scratch / "layers" / "hillshade.png");
    const std::int64_t width = world.grid.points_x(), height = world.grid.points_z();
    // The sizes and channel counts are checked first because the loop below computes its indices
    // from them.
    ASSERT_EQ(heights.width, width);
    ASSERT_EQ(normals.channels, 3u);
    ASSERT_EQ(hillshade.channels, 1u);
    for (std::int64_t z = 0; z < height; ++z)
        for (std::int64_t x = 0; x < width; ++x) {
            const auto p = static_cast<std::size_t>(z * width + x);
            // The expected values come from normal_at, normal_rgb and slope_deg, so this loop
            // shows that each vertex's values landed in the right pixel and channel. The encoding
            // itself is pinned by the tests that follow.
            const Normal normal = normal_at(world, x, z);
            const std::array<std::uint8_t, 3> rgb = normal_rgb(normal);
            // The file holds 32-bit floats, so the grid's double is narrowed the same way before
            // an exact comparison; at a spacing of 0.3, unrounded values would seldom be equal.
            ASSERT_EQ(heights.values[p], static_cast<float>(world.grid.height(x, z))) << x << " " << z;
            ASSERT_EQ(slope.values[p], static_cast<float>(slope_deg(normal))) << x << " " << z;
            for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(normals.samples[3 * p + c], rgb[c]) << x << " " << z;
            // The DirectX form turns the green channel round: 218 in one file is 37 in the other.
            ASSERT_EQ(directx.samples[3 * p + 1], 255 - rgb[1]) << x << " " << z;
            // Computed shades run from 1 to 255; 0 is what gdaldem uses for pixels without a
            // value.
            ASSERT_GE(hillshade.samples[p], 1) << x << " " << z;
        }
}

TEST(NormalEncoding, PutsEastInRedNorthInGreenAndUpInBlue) {
    // A component from -1 to 1 is spread over 0 to 255, so 0 falls on 127.5 and rounds up to 128.
    EXPECT_EQ(normal_rgb({0.0, 1.0, 0.0}), (std::array<std::uint8_t, 3>{128, 128, 255}));
    // Ground rising to the east faces west; rising to the south faces north.
    const double c = std::sqrt(0.5);
    // With c = 0.7071, (1 - c) / 2 x 255 = 37.3 gives 37, and (1 + c) / 2 x 255 = 217.7 gives 218.
    EXPECT_EQ(normal_rgb({-c, c, 0.0}), (std::array<std::uint8_t, 3>{37, 128, 218}));
    EXPECT_EQ(normal_rgb({0.0, c, -c}), (std::array<std::uint8_t, 3>{128, 218, 218}));
    EXPECT_EQ(normal_channel(-1.0), 0);
    EXPECT_EQ(normal_channel(1.0), 255);
    EXPECT_NEAR(slope_deg({-c, c, 0.0}), 45.0, 1e-12);
}

TEST(Hillshade, LightsFromTheNorthwestAtFortyFiveDegrees) {
    // Level ground: 1 + 254 sin 45 = 180.6.
    EXPECT_EQ(hillshade_value({5, 5, 5, 5, 5, 5, 5, 5, 5}, 2.0), 181);
    // Ground facing the light (rising towards the southeast at 45 degrees, along the light)
    // is lit fully; ground facing away at more than 45 degrees gets gdaldem's 1.
    const double d = 2.0 / std::sqrt(2.0);
    // Builds a 3 by 3 window, row by row from the north, that is 0 in the middle. A positive
    // `along` rises towards the northwest: plane(1) has 2.83 in the northwest corner and -2.83 in
    // the southeast one.
    const auto plane = [&](double along) {
        std::array<double, 9> window{};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                window[static_cast<std::size_t>(3 * row + column)] = along * d * ((1 - row) + (1 - column));
        return window;
    };
    EXPECT_EQ(hillshade_value(plane(-1.0), 2.0), 255);
    // The gradient is 2 here, about 63 degrees, and the ground faces southeast, so the light falls
    // on its back.
    EXPECT_EQ(hillshade_value(plane(2.0), 2.0), 1);
}

}  // namespace
}  // namespace veldrane::exporter
