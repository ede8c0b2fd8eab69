// GDAL on a layers folder of the example world: gdalinfo reads every TIFF in the world frame
// and every PNG with its size and type; gdaldem's hillshade and slope of heights.tif agree
// with the folder's own. Skipped where gdal-bin is not installed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "compiler/compile_world.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/schema_catalog.hpp"
#include "export/layers/layers_folder.hpp"
#include "export/world.hpp"
#include "gdal_tools.hpp"
#include "heightmap_reader.hpp"
#include "support/process_runner.hpp"
#include "support/scratch_directory.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {
namespace {

namespace fs = std::filesystem;

// Both suite pointers stay null when either GDAL program is absent, and SetUp turns that into a
// skip. Otherwise the example world is compiled, validated, loaded and written as layers once, and
// the tests share the result; what gdaldem makes goes beside the layers folder, not into it.
class LayersGdal : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Both programs are asked for, though the first test runs gdalinfo alone, so the suite
        // runs whole or is skipped whole. Returning here leaves scratch_ null, which is the sign
        // SetUp looks for.
        if (testing::find_on_path("gdalinfo").empty() || testing::find_on_path("gdaldem").empty()) return;
        scratch_ = new test_support::ScratchDirectory();
        contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
        compiler::compile_world(VELDRANE_SOURCE_DIR "/examples/layout.json", scratch_->path() / "package");
        world_ = new World(load_world(validation::validate_package(scratch_->path() / "package")));
        write_layers(*world_, scratch_->path() / "layers");
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also holds when the setup returned early.
        delete world_;
        delete scratch_;
    }
    void SetUp() override {
        // A skip in SetUp keeps the test's body from running, so folder() and world() are not
        // reached with null pointers.
        if (scratch_ == nullptr) GTEST_SKIP() << testing::GDAL_MISSING;
    }

    static fs::path folder() { return scratch_->path() / "layers"; }
    static const World& world() { return *world_; }

    // Switching GDAL_PAM_ENABLED off keeps GDAL from writing .aux.xml files beside the rasters it
    // opens. For gdaldem the caller must give the mode as the first argument, since the options
    // are inserted behind it.
    static test_support::ProcessResult gdal(const std::string& program, std::vector<std::string> args) {
        // gdaldem takes its mode first, and -q to keep its progress quiet.
        if (program == "gdaldem") {
            // {"slope", in, out} becomes slope --config GDAL_PAM_ENABLED NO -q in out.
            args.insert(args.begin() + 1, {"--config", "GDAL_PAM_ENABLED", "NO", "-q"});
        } else {
            args.insert(args.begin(), {"--config", "GDAL_PAM_ENABLED", "NO"});
        }
        const test_support::ProcessResult result = test_support::run_process(testing::find_on_path(program), args);
        // An ASSERT cannot be used in a function that returns a value, so a failed run is recorded
        // here and the caller goes on with whatever output there is.
        EXPECT_EQ(result.status, 0) << program << ": " << result.err;
        return result;
    }
    static contracts::Json info(const fs::path& file) {
        return contracts::decode_json(gdal("gdalinfo", {"-json", file.string()}).out, "gdalinfo");
    }
    // Whether pixel (x, z) lies on the outer ring, where gdaldem computes nothing.
    static bool on_ring(std::int64_t x, std::int64_t z) {
        // gdaldem works from the 3 by 3 window around a pixel, and a pixel of the first or last
        // row or column has no full window.
        return x == 0 || z == 0 || x == world().grid.points_x() - 1 || z == world().grid.points_z() - 1;
    }

private:
    static inline test_support::ScratchDirectory* scratch_ = nullptr;
    static inline World* world_ = nullptr;
};

TEST_F(LayersGdal, ReadsEveryTiffInTheWorldFrameAndEveryPngWithItsSizeAndType) {
    const double s = world().grid.spacing_m();
    for (const char* tiff : {"heights.tif", "slope.tif"}) {
        const contracts::Json report = info(folder() / tiff);
        // GDAL's order is left edge, pixel width, row rotation, top edge, column rotation, pixel
        // height. The half steps put pixel centres on the grid's vertices: with s = 2 the corner
        // is (-1, 1), and half a pixel in from it lies (0, 0). The last term is negative because
        // rows run south.
        const std::vector<double> expected{-s / 2, s, 0.0, s / 2, 0.0, -s};
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(report.at("geoTransform")[i].as_number(), expected[i]) << tiff;
        EXPECT_EQ(report.at("bands")[0].at("type").as_string(), "Float32") << tiff;
        // Searching backwards from position 0 can match at the very start alone, so this is a test
        // for the prefix: a local engineering frame, not a place on the earth.
        EXPECT_EQ(report.at("coordinateSystem").at("wkt").as_string().rfind("ENGCRS[", 0), 0u) << tiff;
    }
    struct Png {
        std::string file;
        std::size_t bands;
    };
    // The rasters with fixed names are listed here; the layer maps and packs come from the
    // manifest, so the loop below follows whatever layers the world has.
    std::vector<Png> pngs{{"normals.png", 3}, {"normals-directx.png", 3}, {"hillshade.png", 1}};
    const contracts::Json manifest = contracts::read_json(folder() / "layers.json");
    for (const contracts::Json& layer : manifest.at("layers").as_array()) pngs.push_back({layer.at("file").as_string(), 1});
    // A pack has four channels even when fewer layers are left to fill it.
    for (const contracts::Json& pack : manifest.at("packs").as_array()) pngs.push_back({pack.at("file").as_string(), 4});
    for (const Png& png : pngs) {
        const contracts::Json report = info(folder() / png.file);
        EXPECT_EQ(report.at("driverShortName").as_string(), "PNG") << png.file;
        EXPECT_EQ(report.at("size")[0].as_integer(), world().grid.points_x()) << png.file;
        EXPECT_EQ(report.at("size")[1].as_integer(), world().grid.points_z()) << png.file;
        // Fatal, so a file with the wrong number of bands stops the test before its bands are
        // looked at one by one.
        ASSERT_EQ(report.at("bands").as_array().size(), png.bands) << png.file;
        for (const contracts::Json& band : report.at("bands").as_array())
            EXPECT_EQ(band.at("type").as_string(), "Byte") << png.file;
    }
}

TEST_F(LayersGdal, HillshadeIsGdaldemsWithinALevel) {
    const fs::path theirs = folder().parent_path() / "gdaldem-hillshade.png";
    // No azimuth or altitude is passed, so gdaldem lights with its defaults, from 315 degrees at
    // 45 degrees up.
    gdal("gdaldem", {"hillshade", "-of", "PNG", (folder() / "heights.tif").string(), theirs.string()});
    const testing::Png8 expected = testing::read_png8(theirs);
    const testing::Png8 ours = testing::read_png8(folder() / "hillshade.png");
    // Both images are read at the same index below, so unequal sizes must end the test here.
    ASSERT_EQ(expected.samples.size(), ours.samples.size());
    std::size_t inner = 0, within = 0;
    for (std::int64_t z = 0; z < world().grid.points_z(); ++z)
        for (std::int64_t x = 0; x < world().grid.points_x(); ++x) {
            if (on_ring(x, z)) continue;
            const auto p = static_cast<std::size_t>(z * world().grid.points_x() + x);
            ++inner;
            // The 8-bit samples are promoted to int before the subtraction, so 10 - 11 is -1 and
            // not 255.
            if (std::abs(expected.samples[p] - ours.samples[p]) <= 1) ++within;
        }
    // One inner pixel in a hundred may differ by more than a level: of 10,000, at least 9,900 must
    // agree.
    EXPECT_GE(static_cast<double>(within), 0.99 * static_cast<double>(inner)) << within << " of " << inner;
}

// Off the seams our slope comes from the same heights as gdaldem's (a central difference
// against Horn's weighted one); on a seam it comes from the boundary record's normal, the
// smooth surface's slope the strips were built from, which heights alone do not give.
TEST_F(LayersGdal, SlopeIsGdaldemsWithinHalfADegreeOffTheSeams) {
    const fs::path theirs = folder().parent_path() / "gdaldem-slope.tif";
    // gdaldem gives slope in degrees unless told otherwise, the unit the differences below are
    // taken in.
    gdal("gdaldem", {"slope", (folder() / "heights.tif").string(), theirs.string()});
    const testing::Tiff32 expected = testing::read_tiff32(theirs);
    const testing::Tiff32 ours = testing::read_tiff32(folder() / "slope.tif");
    double largest_off_seams = 0.0, largest_on_seams = 0.0;
    for (std::int64_t z = 0; z < world().grid.points_z(); ++z)
        for (std::int64_t x = 0; x < world().grid.points_x(); ++x) {
            if (on_ring(x, z)) continue;
            const auto p = static_cast<std::size_t>(z * world().grid.points_x() + x);
            const double difference = std::abs(static_cast<double>(expected.values[p]) - ours.values[p]);
            // The reference picks which of the two maxima this vertex can raise, so the two kinds
            // of vertex are held to separate limits.
            double& largest = world().seams.find(x, z) != nullptr ? largest_on_seams : largest_off_seams;
            largest = std::max(largest, difference);
        }
    EXPECT_LE(largest_off_seams, 0.5);
    EXPECT_LE(largest_on_seams, 1.0);
    // Were no vertex found on a seam, this maximum would stay 0 and pass the limit above without
    // testing anything.
    EXPECT_GT(largest_on_seams, 0.0);
}

}  // namespace
}  // namespace veldrane::exporter
