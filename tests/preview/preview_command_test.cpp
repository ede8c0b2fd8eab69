/*
 * Runs the preview command on a package compiled once for the whole suite, then decodes the PNG
 * and compares pixels with colours worked out from the slope of the source plane. Tests that
 * reformat or damage the package do so on a copy, because the compiled one is shared. Outputs go
 * to a scratch directory of the test's own, whose listing shows whether a refused or cancelled run
 * left something behind. The exit statuses expected are 0 for success, 1 for a refused package or
 * output, 2 for bad arguments and 130 for an interrupt.
 */
#include "preview/command.hpp"

#include <gtest/gtest.h>
#include <spng.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "compiler/compile_world.hpp"
#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/schema_catalog.hpp"
#include "preview/render.hpp"
#include "support/scratch_directory.hpp"
#include "support/world_fixture.hpp"
#include "validation/package_fixture.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::preview {
namespace {

namespace fs = std::filesystem;

// A 128 by 64 m source (65 by 33 samples, spacing 2) whose height rises eastwards by 1000
// sample units a column: 1000 / 65535 x 110 m over 2 m, from -10 m at the west edge;
// its sea level, 0 m, becomes the water level of its patch.
constexpr double SPAN_M = 110.0;
// About 0.839 m of rise per metre eastwards.
const double SLOPE = 1000.0 / 65535.0 * SPAN_M / 2.0;

// A decoded PNG: rows from the top, three bytes a pixel, no padding between rows.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    Rgb at(std::uint32_t x, std::uint32_t y) const {
        // Pixel (100, 20) of a picture 128 wide starts at (20 * 128 + 100) * 3 = 7980. The
        // coordinates are not checked, so they must lie inside the picture.
        const std::uint8_t* p = &rgb[(std::size_t{y} * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

Picture decode(const fs::path& file) {
    const std::string png = contracts::read_file(file);
    spng_ctx* decoder = spng_ctx_new(0);
    spng_set_png_buffer(decoder, png.data(), png.size());
    spng_ihdr header{};
    spng_get_ihdr(decoder, &header);
    // The header gives the buffer its size, so it is read before the pixels: 128 by 64 needs 24576
    // bytes.
    Picture picture{header.width, header.height, std::vector<std::uint8_t>(std::size_t{header.width} * header.height * 3)};
    // EXPECT, not ASSERT: the ASSERT macros return without a value, which a function returning a
    // Picture cannot do.
    EXPECT_EQ(spng_decode_image(decoder, picture.rgb.data(), picture.rgb.size(), SPNG_FMT_RGB8, 0), 0);
    spng_ctx_free(decoder);
    return picture;
}

// Allows one step of 255 in each channel for rounding.
void expect_near(Rgb actual, Rgb expected) {
    EXPECT_NEAR(actual.r, expected.r, 1);
    EXPECT_NEAR(actual.g, expected.g, 1);
    EXPECT_NEAR(actual.b, expected.b, 1);
}

// Sorted because directory_iterator promises no order. Links are listed under their own names,
// dangling ones too.
std::vector<std::string> names(const fs::path& directory) {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(directory)) result.push_back(entry.path().filename().string());
    std::sort(result.begin(), result.end());
    return result;
}

class PreviewCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
        sources_ = new test_support::ScratchDirectory();
        test_support::WorldOptions options;
        options.bundle.shape.points_x = 65;
        options.bundle.shape.points_z = 33;
        // Every row is the same, so the plane tilts along x only. The last column holds 1000 * 64
        // = 64000; from x = 66 on, the 16-bit sample would wrap and break the plane.
        options.amend = [](test_support::BundleFixture& bundle, int, int) {
            for (std::uint32_t z = 0; z < bundle.points_z; ++z)
                for (std::uint32_t x = 0; x < bundle.points_x; ++x)
                    bundle.samples[std::size_t{z} * bundle.points_x + x] = static_cast<std::uint16_t>(1000 * x);
        };
        compiler::compile_world(test_support::write_world(sources_->path(), options), package());
    }
    static void TearDownTestSuite() { delete sources_; }
    // Dereferences sources_, so it may be called only between the suite's set-up and tear-down.
    static fs::path package() { return sources_->path() / "package"; }

    struct Run {
        int status;
        std::string out, err;
    };
    // Calls the command in this process with its output captured. The arguments leave out the
    // program name, which launch, used by the interrupt test, is given first.
    static Run run(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        const int status = run_preview(args, out, err);
        return {status, out.str(), err.str()};
    }

    test_support::ScratchDirectory scratch_;

private:
    static inline test_support::ScratchDirectory* sources_ = nullptr;
};

TEST_F(PreviewCommand, PlaneTiltedEastwardsWithWater) {
    const fs::path output = scratch_ / "plane.png";
    const Run result = run({"--input", package().string(), "--output", output.string(), "--width", "128"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Wrote " + output.string() + " (128 by 64 pixels).\n");
    const Picture picture = decode(output);
    ASSERT_EQ(picture.width, 128u);
    ASSERT_EQ(picture.height, 64u);
    // One metre a pixel; the colour ramp spans the plane from west to east, so a pixel
    // centre at x m has ramp position x / 128. The ground faces west, towards the light.
    const double shade = hillshade(RELIEF_EXAGGERATION * SLOPE, 0.0);
    expect_near(picture.at(100, 20), shaded(elevation_colour(100.5 / 128.0), shade));
    // The expected colour above uses the same hillshade, so it could not tell light from the wrong
    // side. This does: ground facing the light must be brighter than the bare ramp colour.
    EXPECT_GT(picture.at(100, 20).g, elevation_colour(100.5 / 128.0).g);
    // West of x = 10 / SLOPE (11.9 m) the ground lies below the water level 0 m.
    expect_near(picture.at(5, 20), water_tinted(shaded(elevation_colour(5.5 / 128.0), shade), 10.0 - SLOPE * 5.5));
    // The two pixels on either side of the shoreline: at 11.5 m the water is about 0.35 m deep, at
    // 12.5 m the ground stands about 0.49 m above it.
    expect_near(picture.at(11, 40), water_tinted(shaded(elevation_colour(11.5 / 128.0), shade), 10.0 - SLOPE * 11.5));
    expect_near(picture.at(12, 40), shaded(elevation_colour(12.5 / 128.0), shade));
}

TEST_F(PreviewCommand, SamePackageSamePictureAndSizeFollowsWidth) {
    const fs::path first = scratch_ / "first.png", second = scratch_ / "second.png";
    // Without --width the default applies. This run gives each value as a separate argument, the
    // next one joins it with an equals sign; both forms must work.
    ASSERT_EQ(run({"--input", package().string(), "--output", first.string()}).status, 0);
    // The descriptor's path names the same package.
    ASSERT_EQ(run({"--input=" + (package() / "world.json").string(), "--output=" + second.string()}).status, 0);
    EXPECT_EQ(contracts::read_file(first), contracts::read_file(second));
    const Picture full = decode(first);
    EXPECT_EQ(full.width, DEFAULT_WIDTH_PX);
    EXPECT_EQ(full.height, DEFAULT_WIDTH_PX / 2);

    struct Case { std::string width; std::uint32_t height; };
    // The plane is twice as wide as high: 301 gives 150.5 and so 150, 3 gives 1.5 and so 2. Width
    // 1 gives 0.5, which would round to 0, yet the picture must keep one row.
    for (const Case& c : {Case{"301", 150}, Case{"3", 2}, Case{"1", 1}}) {  // halves to even
        const fs::path output = scratch_ / ("w" + c.width + ".png");
        ASSERT_EQ(run({"--width", c.width, "--input", package().string(), "--output", output.string()}).status, 0);
        const Picture picture = decode(output);
        EXPECT_EQ(picture.width, static_cast<std::uint32_t>(std::stoul(c.width)));
        EXPECT_EQ(picture.height, c.height) << c.width;
    }
}

// A heightfield is valid JSON in any layout: one written out again with white space, its
// digest updated, is the same package to validation and so to the picture.
TEST_F(PreviewCommand, DrawsAValidHeightfieldInAnotherLayoutAsValidated) {
    const fs::path spaced = scratch_ / "spaced";
    fs::copy(package(), spaced, fs::copy_options::recursive);
    const std::string terrain = contracts::read_file(spaced / "terrain" / "map-0-0.json");
    std::string layout;
    // A comma inside a string would gain white space as well and change that string, so this suits
    // only a file whose strings have none.
    for (const char c : terrain) layout += c == ',' ? std::string(",\n  ") : std::string(1, c);
    test_support::PackageEditor(spaced).write_bytes("terrain/map-0-0.json", layout);
    // Settles first that validation sees no difference, so that a differing picture would point to
    // the drawing.
    EXPECT_EQ(validation::validate_world(spaced), validation::validate_world(package()));

    const fs::path original = scratch_ / "original.png", output = scratch_ / "spaced.png";
    ASSERT_EQ(run({"--input", package().string(), "--output", original.string()}).status, 0);
    const Run result = run({"--input", spaced.string(), "--output", output.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(contracts::read_file(output), contracts::read_file(original));
}

TEST_F(PreviewCommand, RefusesAnInvalidPackageWithTheValidatorsMessage) {
    const fs::path damaged = scratch_ / "damaged";
    fs::copy(package(), damaged, fs::copy_options::recursive);
    std::string terrain = contracts::read_file(damaged / "terrain" / "map-0-0.json");
    // Changes the first character of the first height to 1, or to 2 if it is 1 already, so the
    // file surely differs while its length stays the same. A height starting -10 would become 110.
    terrain[terrain.find("[[") + 2] = terrain[terrain.find("[[") + 2] == '1' ? '2' : '1';
    // Written directly, not through PackageEditor, so the digest recorded for the file is not
    // brought up to date.
    contracts::write_file(damaged / "terrain" / "map-0-0.json", terrain);
    std::string message;
    try {
        validation::validate_world(damaged);
    } catch (const contracts::CompilerError& error) {
        // The expected text is taken from the validator itself, so rewording its message does not
        // break this test.
        message = error.what();
    }
    ASSERT_FALSE(message.empty());

    const fs::path output = scratch_ / "out" / "damaged.png";
    // A directory of its own, since scratch_ already holds the damaged copy; it must still be
    // empty after the refusal.
    fs::create_directory(scratch_ / "out");
    const Run result = run({"--input", damaged.string(), "--output", output.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "error: " + message + "\n");
    EXPECT_TRUE(names(scratch_ / "out").empty());
}

TEST_F(PreviewCommand, RefusesExistingOutputsAndBadArguments) {
    const fs::path taken = scratch_ / "taken.png";
    contracts::write_file(taken, "mine");
    // fs::exists follows links and would call this name free, so the command has to look at the
    // link itself.
    fs::create_symlink(scratch_ / "nowhere.png", scratch_ / "dangling.png");
    for (const fs::path& output : {taken, scratch_ / "dangling.png", scratch_.path()}) {
        const Run result = run({"--input", package().string(), "--output", output.string()});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "error: Output already exists: " + output.string() + "\n");
    }
    EXPECT_EQ(contracts::read_file(taken), "mine");
    // Neither a temporary file nor the link's target, nowhere.png, may have appeared.
    EXPECT_EQ(names(scratch_.path()), (std::vector<std::string>{"dangling.png", "taken.png"}));
    // A control character in a path prints made visible, so the error stays one line.
    const Run odd = run({"--input", package().string(), "--output", (scratch_ / "taken\n.png").string()});
    // A newline is allowed in a file name, so the first run succeeds; the second is refused
    // because of the file the first one wrote.
    EXPECT_EQ(odd.status, 0) << odd.err;
    const Run again = run({"--input", package().string(), "--output", (scratch_ / "taken\n.png").string()});
    EXPECT_EQ(again.err, "error: Output already exists: " + (scratch_ / "taken").string() + "\\n.png\n");
    fs::remove(scratch_ / "taken\n.png");

    const std::string in = package().string(), out = (scratch_ / "new.png").string();
    struct Case { std::vector<std::string> args; std::string reason; };
    // The widths 0 and 16385 lie just outside the range, and 2k must not be read as 2. The value
    // -5 looks like an option, so --width counts as having no value and the message is a different
    // one.
    const std::vector<Case> cases{
        {{}, "the following arguments are required: --input, --output"},
        {{"--input", in}, "the following arguments are required: --output"},
        {{"--input", in, "--output", out, "--width", "0"}, "argument --width: expected a whole number of pixels from 1 to 16384"},
        {{"--input", in, "--output", out, "--width", "16385"}, "argument --width: expected a whole number of pixels from 1 to 16384"},
        {{"--input", in, "--output", out, "--width=2k"}, "argument --width: expected a whole number of pixels from 1 to 16384"},
        {{"--input", in, "--output", out, "--width", "-5"}, "argument --width: expected one value"},
        {{"--input", in, "--input", in, "--output", out}, "argument --input: given more than once"},
        {{"--input", in, "--output", out, "extra"}, "unrecognized argument: extra"},
        {{"--input", in, "--output", out, "--depth", "5"}, "unrecognized argument: --depth"},
    };
    for (const Case& c : cases) {
        const Run result = run(c.args);
        EXPECT_EQ(result.status, 2) << c.reason;
        EXPECT_NE(result.err.find("veldrane-preview: error: " + c.reason + "\n"), std::string::npos) << result.err;
    }
    EXPECT_FALSE(fs::exists(out));
    // Help is given although --output is missing, and goes to standard output.
    const Run help = run({"--input", in, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--width PIXELS"), std::string::npos);
}

TEST_F(PreviewCommand, InterruptExitsWithCancelledAndLeavesNothing) {
    const fs::path output = scratch_ / "cancelled.png";
    const std::string input = package().string();
    // In a child process: the interrupt flag, once raised, stays raised.
    const auto interrupted_run = [&] {
        // Must come before the raise: by default SIGINT would kill the process before launch could
        // report the interrupt.
        contracts::install_interrupt_handler();
        std::raise(SIGINT);
        std::vector<std::string> arguments{"veldrane-preview", "--input", input, "--output", output.string()};
        std::vector<char*> argv;
        // These pointers lead into the strings of arguments, which must therefore stay unchanged
        // until launch returns.
        for (std::string& argument : arguments) argv.push_back(argument.data());
        std::exit(launch(static_cast<int>(argv.size()), argv.data()));
    };
    // The status is 128 plus 2, the number of SIGINT; the text is matched against the child's
    // standard error.
    EXPECT_EXIT(interrupted_run(), ::testing::ExitedWithCode(130), "\nCancelled.\n");
    EXPECT_TRUE(names(scratch_.path()).empty());
}

}  // namespace
}  // namespace veldrane::preview
