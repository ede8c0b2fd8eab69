// GDAL's gdalinfo on written heightmaps: the world grid's size, the PNG's scale as its
// metadata, the TIFF's statistics. tools/run-tests.sh installs gdal-bin; without gdalinfo on
// the PATH these tests are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "contracts/json_reader.hpp"
#include "export/raster/heightmap.hpp"
#include "export/world.hpp"
#include "export_fixture.hpp"
#include "gdal_tools.hpp"
#include "heightmap_reader.hpp"
#include "support/process_runner.hpp"
#include "support/scratch_directory.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {
namespace {

namespace fs = std::filesystem;

// SetUp writes one small world as PNG and as TIFF, and each test compares gdalinfo's JSON report
// with values taken from the package's own documents. Those come through package_heights and not
// through World, so a mistake in loading the world's grid cannot hide by appearing on both sides.
class Gdal : public ::testing::Test {
protected:
    void SetUp() override {
        gdalinfo_ = testing::find_on_path("gdalinfo");
        // An empty path means that gdalinfo was not found; the skip comes before any world is
        // compiled.
        if (gdalinfo_.empty()) GTEST_SKIP() << testing::GDAL_MISSING;
        // The package is compiled straight into the scratch directory, so its bundles, layout and
        // package entries lie beside the two images. The listing in info counts on that.
        const fs::path package = testing::compile_world_package(scratch_.path(), 2, 2, 9, 7, 0.3, 3);
        const contracts::Grid heights = testing::package_heights(package);
        // The signed type matches what as_integer is compared with in expect_size.
        points_x_ = static_cast<std::int64_t>(heights.columns());
        points_z_ = static_cast<std::int64_t>(heights.rows());
        // package_heights leaves NaN at a point that no patch covers, and NaN has no order, so
        // these extremes hold only when the patches cover the whole grid.
        lowest_ = *std::min_element(heights.values().begin(), heights.values().end());
        highest_ = *std::max_element(heights.values().begin(), heights.values().end());
        const World world = load_world(validation::validate_package(package));
        write_png16(world.grid, scratch_ / "world.png");
        write_tiff32(world.grid, scratch_ / "world.tif");
    }

    // gdalinfo's report of the file, without auxiliary files written beside it.
    contracts::Json info(const fs::path& file) const {
        // With -stats GDAL computes the statistics and would normally save them in an .aux.xml
        // file next to the image; turning PAM off prevents that.
        const test_support::ProcessResult result = test_support::run_process(
            gdalinfo_, {"-json", "-stats", "--config", "GDAL_PAM_ENABLED", "NO", file.string()});
        EXPECT_EQ(result.status, 0) << result.err;
        // The listing is exact, so a test that puts another file into the scratch directory before
        // calling info has to extend it.
        EXPECT_EQ(test_support::entry_names(scratch_.path()),
                  (std::vector<std::string>{"bundles", "layout.json", "package", "world.png", "world.tif"}));
        return contracts::decode_json(result.out, "gdalinfo");
    }

    // GDAL gives the width first, so x, the grid's columns, is compared with element 0 and z, its
    // rows, with element 1.
    void expect_size(const contracts::Json& report) const {
        EXPECT_EQ(report.at("size")[0].as_integer(), points_x_);
        EXPECT_EQ(report.at("size")[1].as_integer(), points_z_);
        EXPECT_EQ(report.at("bands").as_array().size(), 1u);
    }

    test_support::ScratchDirectory scratch_;
    fs::path gdalinfo_;
    std::int64_t points_x_ = 0, points_z_ = 0;
    double lowest_ = 0, highest_ = 0;
};

TEST_F(Gdal, ReadsThePngWithItsScaleAsMetadata) {
    const contracts::Json report = info(scratch_ / "world.png");
    expect_size(report);
    const contracts::Json& band = report.at("bands")[0];
    EXPECT_EQ(band.at("type").as_string(), "UInt16");
    // The samples span the full 16-bit range, so they give no heights in metres without the lowest
    // and highest values in the metadata.
    EXPECT_EQ(band.at("minimum").as_number(), 0.0);
    EXPECT_EQ(band.at("maximum").as_number(), 65535.0);
    const contracts::Json& metadata = report.at("metadata").at("");
    // The comparison is exact: the text must carry enough digits to give back the same double. The
    // spacing below is compared as text, so "0.30" would fail.
    EXPECT_EQ(std::strtod(metadata.at("lowest_m").as_string().c_str(), nullptr), lowest_);
    EXPECT_EQ(std::strtod(metadata.at("highest_m").as_string().c_str(), nullptr), highest_);
    EXPECT_EQ(metadata.at("spacing_m").as_string(), "0.3");
    EXPECT_EQ(metadata.at("points_x").as_string(), std::to_string(points_x_));
    EXPECT_EQ(metadata.at("points_z").as_string(), std::to_string(points_z_));
}

TEST_F(Gdal, ReadsTheTiffWithThePackagesLowestAndHighestHeights) {
    const contracts::Json report = info(scratch_ / "world.tif");
    expect_size(report);
    const contracts::Json& band = report.at("bands")[0];
    EXPECT_EQ(band.at("type").as_string(), "Float32");
    // Its statistics metadata has 14 significant digits, which name one float32 each (the
    // band's "minimum" and "maximum" keep only three decimals).
    const contracts::Json& statistics = band.at("metadata").at("");
    // strtof rounds the decimal text once, directly to float32, the type of the band.
    const auto value = [&](const char* key) { return std::strtof(statistics.at(key).as_string().c_str(), nullptr); };
    // The package's heights are doubles, so they are narrowed to float before the comparison, as
    // the band can hold nothing finer.
    EXPECT_EQ(value("STATISTICS_MINIMUM"), static_cast<float>(lowest_));
    EXPECT_EQ(value("STATISTICS_MAXIMUM"), static_cast<float>(highest_));
}

TEST_F(Gdal, PlacesTheTiffInTheWorldFrame) {
    const contracts::Json report = info(scratch_ / "world.tif");
    // Pixel (0, 0) is the northwest vertex; GDAL counts from its cell's corner, half a spacing out.
    const std::vector<double> expected{-0.15, 0.3, 0.0, 0.15, 0.0, -0.3};
    // A fatal check, since the loop below indexes the report by the expected length.
    ASSERT_EQ(report.at("geoTransform").as_array().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(report.at("geoTransform")[i].as_number(), expected[i]) << i;
    EXPECT_EQ(report.at("metadata").at("").at("AREA_OR_POINT").as_string(), "Point");
    const std::string wkt = report.at("coordinateSystem").at("wkt").as_string();
    // rfind from position 0 can match only at the start of the text. ENGCRS is WKT's local
    // engineering system, which is not tied to a place on the earth.
    EXPECT_EQ(wkt.rfind("ENGCRS[", 0), 0u) << wkt;
    EXPECT_NE(wkt.find("AXIS[\"(E)\",east"), std::string::npos) << wkt;
    EXPECT_NE(wkt.find("AXIS[\"(N)\",north"), std::string::npos) << wkt;
    EXPECT_NE(wkt.find("LENGTHUNIT[\"metre\",1"), std::string::npos) << wkt;
}

}  // namespace
}  // namespace veldrane::exporter
