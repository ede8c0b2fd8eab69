/*
 * Checks the PNG and TIFF heightmaps by decoding what was written and comparing it with heights
 * taken straight from the package's documents, so that writer and check share no grid code. One
 * package is compiled for the whole suite and only read afterwards; each test writes into a
 * scratch directory of its own. Most fixture tests run the export command and compare its output
 * line as well, while the level world and the BigTIFF call the writers directly. The sample
 * rounding and the choice of BigTIFF are tested as plain functions, without a package.
 */
#include "export/raster/heightmap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "contracts/files.hpp"
#include "contracts/json_writer.hpp"
#include "export/world.hpp"
#include "export_fixture.hpp"
#include "heightmap_reader.hpp"
#include "support/process_runner.hpp"
#include "support/scratch_directory.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {
namespace {

namespace fs = std::filesystem;

// A 2 by 2 world, so that the grid has seams in both directions, at a spacing whose
// multiples are not exact.
class Heightmap : public ::testing::Test {
protected:
    // Each step uses the one before: the package is compiled inside the sources directory, and the
    // heights are read from that package. The accessors below dereference these pointers, so they
    // work only between this call and TearDownTestSuite.
    static void SetUpTestSuite() {
        sources_ = new test_support::ScratchDirectory();
        package_ = new fs::path(testing::compile_world_package(sources_->path(), 2, 2, 9, 7, 0.3, 3));
        heights_ = new contracts::Grid(testing::package_heights(*package_));
    }
    static void TearDownTestSuite() {
        delete heights_;
        delete package_;
        delete sources_;
    }
    static const fs::path& package() { return *package_; }
    static const contracts::Grid& heights() { return *heights_; }
    // Scans the whole grid on each call and returns one of its elements, so a later == against a
    // vertex is exact. The grid must not be empty, since the iterator is dereferenced.
    static double lowest() { return *std::min_element(heights().values().begin(), heights().values().end()); }
    static double highest() { return *std::max_element(heights().values().begin(), heights().values().end()); }

    // The default input is evaluated at each call, not at declaration, so package() is read after
    // the suite has set it.
    static test_support::ProcessResult run(const std::string& format, const fs::path& output,
                                           const fs::path& input = package()) {
        return test_support::run_process(VELDRANE_EXPORT_BINARY, {"--input", input.string(), "--output",
                                                                   output.string(), "--format", format});
    }

    // GoogleTest builds a new fixture object for each test, so file names may repeat between tests
    // without meeting.
    test_support::ScratchDirectory scratch_;

private:
    static inline test_support::ScratchDirectory* sources_ = nullptr;
    static inline fs::path* package_ = nullptr;
    static inline contracts::Grid* heights_ = nullptr;
};

TEST(Png16Sample, RoundsHalfToEvenBetweenTheLowestAndHighestHeight) {
    // A range of 131070 m puts h - lowest = 1, 3, 5 at exactly 0.5, 1.5, 2.5 samples.
    struct Case {
        double height_m, lowest_m, highest_m;
        std::uint16_t sample;
    };
    // With 131070 m over 65535 steps a sample is 2 m: -4 is 3 m above the lowest, 1.5 samples, and
    // goes up to 2; -2 is 5 m above, 2.5 samples, and goes down to 2. 131062 gives 65534.5 and
    // ends on the even 65534. The range from 0.1 to 0.3 has inexact ends that must still reach 0
    // and 65535, and a range of zero must give 0 and not divide.
    const Case cases[] = {
        {-7.0, -7.0, 131063.0, 0},          {131063.0, -7.0, 131063.0, 65535}, {-6.0, -7.0, 131063.0, 0},
        {-4.0, -7.0, 131063.0, 2},          {-2.0, -7.0, 131063.0, 2},         {131062.0, -7.0, 131063.0, 65534},
        {0.1, 0.1, 0.3, 0},                 {0.3, 0.1, 0.3, 65535},            {5.0, 5.0, 5.0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(png16_sample(c.height_m, c.lowest_m, c.highest_m), c.sample) << c.height_m << " in " << c.lowest_m
                                                                              << " to " << c.highest_m;
}

TEST_F(Heightmap, Png16HoldsEveryVertexScaledWithItsScaleInTextChunks) {
    const fs::path output = scratch_ / "world.png";
    const test_support::ProcessResult result = run("png16", output);
    ASSERT_EQ(result.status, 0) << result.err;
    const testing::Png16 png = testing::read_png16(output);
    ASSERT_EQ(png.width, heights().columns());
    ASSERT_EQ(png.height, heights().rows());
    // The line is compared whole, so the size, the spacing and the two ends of the scale must
    // agree with the decoded file and the package.
    EXPECT_EQ(result.out, "Wrote " + output.string() + " (png16, " + std::to_string(png.width) + " x " +
                              std::to_string(png.height) + " vertices at spacing 0.3 m; sample 0 is " +
                              contracts::float_text(lowest()) + " m, 65535 is " + contracts::float_text(highest()) +
                              " m).\n");

    // The scale reads back exactly.
    EXPECT_EQ(std::strtod(png.texts.at("lowest_m").c_str(), nullptr), lowest());
    // Exact equality needs the text to carry enough digits to give back the same double; a text
    // cut to a few decimals would fail here.
    EXPECT_EQ(std::strtod(png.texts.at("highest_m").c_str(), nullptr), highest());
    EXPECT_EQ(png.texts.at("spacing_m"), "0.3");
    EXPECT_EQ(png.texts.at("points_x"), std::to_string(png.width));
    EXPECT_EQ(png.texts.at("points_z"), std::to_string(png.height));
    EXPECT_EQ(png.texts.at("Software"), "veldrane-export 1.1.0");
    EXPECT_NE(png.texts.at("Description").find("lowest_m + sample / 65535 * (highest_m - lowest_m)"), std::string::npos);

    // Row 0 north, every vertex once; the lowest vertex is 0, the highest 65535, and a sample
    // turned back into metres lies within half a step of its height.
    const double step_m = (highest() - lowest()) / 65535.0;
    for (std::size_t z = 0; z < png.height; ++z) {
        for (std::size_t x = 0; x < png.width; ++x) {
            // The grid is indexed by row and then column, the samples by one running index;
            // swapping x and z here would compare the transposed picture.
            const double height = heights()(z, x);
            const std::uint16_t sample = png.samples[z * png.width + x];
            // This ties each sample to its vertex but trusts png16_sample for the value; the next
            // check does without that function.
            ASSERT_EQ(sample, png16_sample(height, lowest(), highest())) << "vertex (" << x << ", " << z << ")";
            // Rounding moves a sample by at most half a step; the extra 1e-9 m takes up the
            // floating-point error of the division and the product.
            ASSERT_LE(std::fabs(lowest() + sample * step_m - height), 0.5 * step_m + 1e-9) << x << ", " << z;
            // Several vertices may share the lowest height, and each of them must be 0.
            if (height == lowest()) {
                EXPECT_EQ(sample, 0);
            }
            if (height == highest()) {
                EXPECT_EQ(sample, 65535);
            }
        }
    }
}

TEST_F(Heightmap, Png16OfALevelWorldIsAllZero) {
    // Two patches sharing a column, every height 12.5.
    std::vector<TerrainPatch> patches(2);
    // The east patch starts at grid column 3, the last of the west patch's four columns 0 to 3.
    // The shared column counts once, so the world is 4 + 4 - 1 = 7 points wide and 3 deep.
    for (std::size_t i = 0; i < 2; ++i) {
        patches[i].id = i == 0 ? "west" : "east";
        patches[i].lattice_column = static_cast<std::int64_t>(i);
        patches[i].grid_x = static_cast<std::int64_t>(i) * 3;
        patches[i].heights = contracts::Grid(3, 4, 12.5);
        patches[i].lowest_m = patches[i].highest_m = 12.5;
    }
    const WorldGrid level(2.0, 1, 2, std::move(patches));
    const HeightmapSummary summary = write_png16(level, scratch_ / "level.png");
    EXPECT_EQ(summary.lowest_m, 12.5);
    EXPECT_EQ(summary.highest_m, 12.5);
    const testing::Png16 png = testing::read_png16(scratch_ / "level.png");
    EXPECT_EQ(png.width, 7u);
    EXPECT_EQ(png.height, 3u);
    // With no range to scale over, 7 * 3 = 21 samples of 0 still decode to 12.5, because both ends
    // of the scale are 12.5.
    EXPECT_EQ(png.samples, std::vector<std::uint16_t>(21, 0));
    EXPECT_EQ(png.texts.at("lowest_m"), "12.5");
    EXPECT_EQ(png.texts.at("highest_m"), "12.5");
}

TEST_F(Heightmap, Tiff32HoldsEveryVertexAsFloat32) {
    const fs::path output = scratch_ / "world.tif";
    const test_support::ProcessResult result = run("tiff32", output);
    ASSERT_EQ(result.status, 0) << result.err;
    const testing::Tiff32 tiff = testing::read_tiff32(output);
    ASSERT_EQ(tiff.width, heights().columns());
    ASSERT_EQ(tiff.height, heights().rows());
    EXPECT_FALSE(tiff.big_tiff);
    EXPECT_EQ(result.out, "Wrote " + output.string() + " (tiff32, " + std::to_string(tiff.width) + " x " +
                              std::to_string(tiff.height) + " vertices at spacing 0.3 m; heights " +
                              contracts::float_text(lowest()) + " to " + contracts::float_text(highest()) +
                              " m as float32).\n");
    EXPECT_NE(tiff.description.find("spacing_m = 0.3 m"), std::string::npos) << tiff.description;
    // The heights are doubles and the file holds floats, so the expected value is narrowed in the
    // same way and then compared exactly.
    for (std::size_t z = 0; z < tiff.height; ++z)
        for (std::size_t x = 0; x < tiff.width; ++x)
            ASSERT_EQ(tiff.values[z * tiff.width + x], static_cast<float>(heights()(z, x))) << x << ", " << z;

    // The same grid as a BigTIFF, which a world past 4 GiB is written as.
    const World world = load_world(validation::validate_package(package()));
    // The last argument forces the BigTIFF layout on a grid far too small to need it, so the
    // writer's summary and the decoded file can both be checked without gigabytes of samples.
    EXPECT_TRUE(write_tiff32(world.grid, scratch_ / "big.tif", true).big_tiff);
    const testing::Tiff32 big = testing::read_tiff32(scratch_ / "big.tif");
    EXPECT_TRUE(big.big_tiff);
    // Only the container may differ: the values must be those of the classic file.
    EXPECT_EQ(big.values, tiff.values);
}

TEST(Tiff32, NeedsBigTiffOnlyPastClassicOffsets) {
    struct Case {
        std::int64_t points_x, points_z;
        bool big;
    };
    // Samples take 4 bytes each. 32767 squared leaves 262 140 bytes below 4 GiB for the rest of
    // the file, while 32768 squared fills 4 GiB with samples alone. In the last case the byte
    // count is 2^64, which would wrap to 0 in 64 bits and look small.
    const Case cases[] = {
        {8011, 3980, false},           // the budget world
        {32767, 32767, false},         // 4 294 705 156 bytes of samples
        {32768, 32768, true},          // 4 GiB of samples
        {std::int64_t{1} << 31, 1, true},
        {1, std::int64_t{1} << 31, true},
        {std::int64_t{1} << 31, std::int64_t{1} << 31, true},  // no overflow on the way
    };
    for (const Case& c : cases) EXPECT_EQ(tiff32_needs_big_tiff(c.points_x, c.points_z), c.big) << c.points_x << " x " << c.points_z;
}

TEST_F(Heightmap, RefusalsAreTheOtherFormats) {
    const fs::path damaged = scratch_ / "damaged";
    fs::copy(package(), damaged, fs::copy_options::recursive);
    std::string boundaries = contracts::read_file(damaged / "boundaries.json");
    // A space before the last byte leaves the JSON's meaning alone but changes its digest, so the
    // refusal can come only from the hash check.
    boundaries.insert(boundaries.size() - 1, " ");
    contracts::write_file(damaged / "boundaries.json", boundaries);
    const fs::path out = scratch_ / "out";
    fs::create_directory(out);
    contracts::write_file(out / "taken", "mine");

    struct Case {
        std::string format;
        fs::path input, output;
        std::string error;
    };
    // Each case has one reason to fail: the taken output goes with an intact package, the damaged
    // package with an unused name.
    const Case cases[] = {
        {"png16", package(), out / "taken", "Output already exists: " + (out / "taken").string()},
        {"tiff32", package(), out / "taken", "Output already exists: " + (out / "taken").string()},
        {"png16", damaged, out / "new.png", "SHA-256 mismatch: boundaries.json"},
        {"tiff32", damaged, out / "new.tif", "SHA-256 mismatch: boundaries.json"},
    };
    for (const Case& c : cases) {
        const test_support::ProcessResult result = run(c.format, c.output, c.input);
        // Status 1 marks an export that was refused while running; wrong arguments end with 2.
        EXPECT_EQ(result.status, 1) << c.format;
        EXPECT_EQ(result.err, "error: " + c.error + "\n");
        EXPECT_EQ(result.out, "");
    }
    // The listing would also show a partly written picture or a leftover temporary file, and the
    // old file must keep its content.
    EXPECT_EQ(test_support::entry_names(out), std::vector<std::string>{"taken"});
    EXPECT_EQ(contracts::read_file(out / "taken"), "mine");
}

}  // namespace
}  // namespace veldrane::exporter
