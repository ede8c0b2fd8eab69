// The html page without a browser: the stride that keeps the drawn grid within the budget, the
// data the page carries (read back from the written page and inflated: the package's heights bit
// for bit, normals, scenery), the escaping of package text, and the command's line and options.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>

#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"
#include "export/html/html_data.hpp"
#include "export/html/html_grid.hpp"
#include "export/html/html_page.hpp"
#include "export_fixture.hpp"
#include "support/process_runner.hpp"
#include "support/scratch_directory.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {
namespace {

namespace fs = std::filesystem;
using contracts::Json;

TEST(HtmlGrid, StrideIsTheSmallestWithinTheBudget) {
    struct Case {
        std::int64_t points_x, points_z;
        std::uint64_t budget;
        std::int64_t stride;
    };
    // The third case is one short of the full grid, so even a single vertex too many raises the
    // stride. For 38 by 30 within 100, stride 3 would draw 14 by 11 = 154, and stride 4 draws 99.
    // For 5 by 3 within 4, stride 3 still draws 3 by 2, so only stride 4 leaves the corners.
    const std::vector<Case> cases{
        {307, 307, DEFAULT_MAX_VERTICES, 1},  // the example world
        {307, 307, 307 * 307, 1},
        {307, 307, 307 * 307 - 1, 2},         // 154 by 154
        {8009, 3980, DEFAULT_MAX_VERTICES, 4},  // the benchmark's world: 2003 by 996
        {38, 30, 100, 4},                     // 11 by 9
        {5, 3, 4, 4},                         // down to the four corners
        {2, 2, 4, 1},
    };
    const auto count = [](std::int64_t x, std::int64_t z, std::int64_t s) {
        return drawn_indices(x, s).size() * drawn_indices(z, s).size();
    };
    for (const Case& c : cases) {
        const std::int64_t stride = choose_stride(c.points_x, c.points_z, c.budget);
        EXPECT_EQ(stride, c.stride) << c.points_x << " by " << c.points_z << " within " << c.budget;
        EXPECT_LE(count(c.points_x, c.points_z, stride), c.budget);
        // The next smaller stride must be over the budget, which is what makes the chosen one the
        // smallest. Stride 1 has none below it, and 0 is no step.
        if (stride > 1) {
            EXPECT_GT(count(c.points_x, c.points_z, stride - 1), c.budget);
        }
    }
    // A world keeps at least its four corners, so no stride can meet a budget of 3.
    EXPECT_THROW(choose_stride(5, 5, 3), std::invalid_argument);
}

TEST(HtmlGrid, DrawnIndicesEndOnTheWorldsLastVertex) {
    // The step after 8 would be 12, past the end, so the last vertex 9 is added with a shorter
    // step.
    EXPECT_EQ(drawn_indices(10, 4), (std::vector<std::int64_t>{0, 4, 8, 9}));
    // Here 8 is both a multiple and the last vertex, and it must not appear twice; a repeated
    // index would make a cell of no width.
    EXPECT_EQ(drawn_indices(9, 4), (std::vector<std::int64_t>{0, 4, 8}));
    EXPECT_EQ(drawn_indices(3, 1), (std::vector<std::int64_t>{0, 1, 2}));
    // A stride longer than the world still leaves both ends.
    EXPECT_EQ(drawn_indices(5, 9), (std::vector<std::int64_t>{0, 4}));
}

// Collects 6 bits for each digit and gives out a byte as soon as 8 are there. For "TW" the digits
// 19 and 22 make 1238 in 12 bits; shifted right by 4 that is 77, the letter M, and 4 bits wait for
// the next digit.
std::string base64_decoded(std::string_view text) {
    std::string bytes;
    unsigned group = 0;
    int bits = 0;
    for (const char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        // Padding and line breaks carry no bits. The bits left over at the end are dropped with
        // them.
        if (c == '=' || at == nullptr) continue;
        group = (group << 6) | static_cast<unsigned>(at - digits);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // group is never cleared: older bits move up and out of the unsigned value, and the
            // mask removes those still above the byte.
            bytes.push_back(static_cast<char>((group >> bits) & 0xFF));
        }
    }
    return bytes;
}

std::string inflated(const std::string& compressed, std::size_t size) {
    // One byte more than expected, so that data one byte too long still inflates and shows up as a
    // wrong length. Longer data does not fit, and uncompress then fails.
    std::string bytes(size + 1, '\0');
    uLongf length = bytes.size();
    if (uncompress(reinterpret_cast<Bytef*>(bytes.data()), &length, reinterpret_cast<const Bytef*>(compressed.data()),
                   compressed.size()) != Z_OK)
        return "not zlib data";
    // uncompress has set length to the number of bytes it wrote; data that is too short stays
    // short and fails the comparison.
    bytes.resize(length);
    return bytes;
}

// The text of the page's element that opens with `opening`, up to its closing tag.
std::string element_text(const std::string& page, const std::string& opening) {
    const std::size_t start = page.find(opening);
    // A missing element gives an empty text, which the JSON decoder or the comparison of the data
    // then reports.
    if (start == std::string::npos) return {};
    const std::size_t from = start + opening.size();
    return page.substr(from, page.find("</script>", from) - from);
}

// The description gives each section as a byte offset and a count of elements, not of bytes. T has
// to be the type the page wrote, since the size of the copy follows from it.
template <class T>
std::vector<T> section(const Json& description, const std::string& binary, const char* name) {
    const Json& place = description.at("sections").at(name);
    std::vector<T> values(static_cast<std::size_t>(place[1].as_integer()));
    // Copied and not read through a cast pointer, because the offset need not be aligned for T
    // inside the string.
    std::memcpy(values.data(), binary.data() + place[0].as_integer(), values.size() * sizeof(T));
    return values;
}

// The package is compiled once for the suite and not changed; what a test alters is its own loaded
// World.
class HtmlPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sources_ = new test_support::ScratchDirectory();
        test_support::WorldOptions options;
        options.bundle.extra_entities = 6;
        // 38 by 30 world vertices at a spacing that is not a power of two.
        package_ = new fs::path(testing::compile_world_package(sources_->path(), 2, 2, 17, 13, 0.3, 5, options));
    }
    static void TearDownTestSuite() {
        delete package_;
        delete sources_;
    }
    static const fs::path& package() { return *package_; }
    // Validates and loads anew at each call, so a test may rename its world without touching the
    // others.
    static World world() { return load_world(validation::validate_package(package())); }

    test_support::ScratchDirectory scratch_;

private:
    static inline test_support::ScratchDirectory* sources_ = nullptr;
    static inline fs::path* package_ = nullptr;
};

TEST_F(HtmlPage, CarriesThePackagesHeightsAndNormalsAtEachStride) {
    World loaded = world();
    // The name is changed only in memory. It contains a closing script tag, which would end the
    // page's JSON element early if it were written as it stands, and the characters that HTML text
    // must escape.
    loaded.name = "Ridge </script><script>alert(1)</script> & \"co\"";
    // The default budget holds the whole grid and gives stride 1; 100 forces stride 4, so the same
    // checks run on a thinned grid with a short last column.
    for (const std::uint64_t budget : {DEFAULT_MAX_VERTICES, std::uint64_t{100}}) {
        const fs::path output = scratch_ / ("world-" + std::to_string(budget) + ".html");
        const HtmlSummary summary = write_html(loaded, output, budget);
        const std::string page = contracts::read_file(output);
        EXPECT_EQ(summary.bytes, page.size());
        // Covers the whole page, the title as well as the JSON. Further down the JSON must still
        // decode to the unchanged name, so the escaping may not lose anything.
        EXPECT_EQ(page.find("alert(1)</script>"), std::string::npos) << "package text ends an element";
        EXPECT_NE(page.find("<title>Ridge &lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;co&quot;"),
                  std::string::npos);

        const Json description =
            contracts::decode_json(element_text(page, R"(<script type="application/json" id="world">)"), "world");
        // Built again in this process, this gives both the size to inflate to and the bytes to
        // expect. It shows that the page carries the data whole; whether the data is right is
        // checked below against the grid.
        const std::string expected = page_data(loaded, plan_page(loaded, budget)).binary;
        const std::string binary = inflated(
            base64_decoded(element_text(page, R"(<script type="text/plain" id="world-data">)")), expected.size());
        EXPECT_EQ(binary, expected);
        EXPECT_EQ(description.at("name").as_string(), loaded.name);
        const std::int64_t stride = budget == 100 ? 4 : 1;
        EXPECT_EQ(summary.stride, stride);
        EXPECT_EQ(description.at("stride").as_integer(), stride);
        EXPECT_EQ(description.at("points")[0].as_integer(), 38);
        EXPECT_EQ(description.at("points")[1].as_integer(), 30);
        EXPECT_EQ(description.at("patches").as_array().size(), 9u);

        const std::vector<std::int64_t> columns = drawn_indices(38, stride), rows = drawn_indices(30, stride);
        // 2 * 37 * 29 = 2146 at stride 1 and 2 * 10 * 8 = 160 at stride 4.
        EXPECT_EQ(summary.terrain_triangles, 2 * (columns.size() - 1) * (rows.size() - 1));
        const auto heights = section<double>(description, binary, "heights");
        const auto normals = section<std::int8_t>(description, binary, "normals");
        ASSERT_EQ(heights.size(), columns.size() * rows.size());
        // Two signed bytes for each vertex, the x and z parts of the normal; y is not stored.
        ASSERT_EQ(normals.size(), 2 * heights.size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const std::size_t vertex = r * columns.size() + c;
                // The bits are compared and not the values, so that 0.0 and -0.0 count as
                // different.
                ASSERT_EQ(std::bit_cast<std::uint64_t>(heights[vertex]),
                          std::bit_cast<std::uint64_t>(loaded.grid.height(columns[c], rows[r])))
                    << "vertex " << columns[c] << ", " << rows[r];
                const Normal n = normal_at(loaded, columns[c], rows[r]);
                // A part of 0.6 becomes 76.2 and is stored as 76; parts from -1 to 1 stay within
                // -127 to 127 and fit the signed byte.
                EXPECT_EQ(normals[2 * vertex], std::nearbyint(n.x * 127.0));
                EXPECT_EQ(normals[2 * vertex + 1], std::nearbyint(n.z * 127.0));
            }

        // Placed items in the glb's frame, in order; every line and every patch outline.
        const auto markers = section<float>(description, binary, "markers");
        // Three floats for each placed item. The last item is the one looked at, so a lost or
        // reordered item before it would shift what is found there.
        ASSERT_EQ(markers.size(), 3 * loaded.scenery.placed.size());
        ASSERT_FALSE(loaded.scenery.placed.empty());
        const PlacedItem& last = loaded.scenery.placed.back();
        // Whole-number division comes first: 37 / 2 is 18, so the centre is a grid vertex at 5.4 m
        // and not the middle of the world at 5.55 m.
        const double centre_x = static_cast<double>((38 - 1) / 2) * 0.3;
        EXPECT_EQ(markers[markers.size() - 3], static_cast<float>(last.x_m - centre_x));
        EXPECT_EQ(markers[markers.size() - 2], static_cast<float>(last.terrain_y_m));
        EXPECT_EQ(section<std::uint32_t>(description, binary, "line_counts").size(), loaded.scenery.lines.size());
        EXPECT_EQ(summary.scenery_items, loaded.scenery.placed.size() + loaded.scenery.lines.size());
        const auto outline_counts = section<std::uint32_t>(description, binary, "outline_counts");
        ASSERT_EQ(outline_counts.size(), 9u);
        // A source patch of 17 by 13 samples: every border vertex once and the first again.
        if (stride == 1) {
            // 2 * (16 + 12) = 56 border vertices and the first again make 57. Only stride 1 is
            // held to this number.
            EXPECT_EQ(outline_counts[0], 2u * (16 + 12) + 1);
        }
    }
}

TEST_F(HtmlPage, CommandNamesTheStrideAndTakesTheBudgetOnlyForHtml) {
    // The directory "out" is not created here, so the command has to make it.
    const fs::path output = scratch_ / "out" / "world.html";
    const std::string in = package().string();
    test_support::ProcessResult result = test_support::run_process(
        VELDRANE_EXPORT_BINARY, {"--input", in, "--output", output.string(), "--format", "html", "--max-vertices", "100"});
    ASSERT_EQ(result.status, 0) << result.err;
    const World loaded = world();
    const std::size_t items = loaded.scenery.placed.size() + loaded.scenery.lines.size();
    // The triangles are written out as 160 and the size is taken from the finished file, so the
    // line is not checked against the exporter's own summary.
    EXPECT_EQ(result.out, "Wrote " + output.string() + " (html, 9 patches at stride 4: 11 by 9 vertices, " +
                              "160 terrain triangles, " + std::to_string(items) + " scenery items; " +
                              std::to_string(fs::file_size(output)) + " bytes).\n");
    // The same package gives the same bytes.
    const fs::path again = scratch_ / "again.html";
    // Uses the form with an equals sign and another output path, so neither the spelling of the
    // options nor the file's name may reach the page.
    ASSERT_EQ(test_support::run_process(VELDRANE_EXPORT_BINARY, {"--input=" + in, "--output=" + again.string(),
                                                                 "--format=html", "--max-vertices=100"}).status, 0);
    EXPECT_EQ(contracts::read_file(output), contracts::read_file(again));

    const std::string usage = "veldrane-export: error: ";
    const std::string range = usage + "argument --max-vertices: expected a whole number from 4 to 16777216";
    struct Case {
        std::vector<std::string> options;
        std::string line;
    };
    // Values just outside both ends of the range, a number in exponent form and a negative one.
    // The negative value is joined to its option, so it is judged as a value and not as an option
    // of its own. The last case has a good value but a format that does not take it.
    const std::vector<Case> cases{
        {{"--format", "html", "--max-vertices", "3"}, range},
        {{"--format", "html", "--max-vertices", "16777217"}, range},
        {{"--format", "html", "--max-vertices", "1e6"}, range},
        {{"--format", "html", "--max-vertices=-5"}, range},
        {{"--format", "png16", "--max-vertices", "100"}, usage + "argument --max-vertices: only with --format glb or html"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--input", in, "--output", (scratch_ / "refused.html").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        result = test_support::run_process(VELDRANE_EXPORT_BINARY, args);
        EXPECT_EQ(result.status, 2) << c.line;
        // Only the end is compared, since other text may come before the error line.
        EXPECT_TRUE(result.err.ends_with(c.line + "\n")) << result.err;
    }
    // All the cases share this output name, so one look at the end covers them all.
    EXPECT_FALSE(fs::exists(scratch_ / "refused.html"));
}

}  // namespace
}  // namespace veldrane::exporter
