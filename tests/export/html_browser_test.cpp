// The html page in a real browser: Debian's chromium driven by puppeteer-core
// (html_page_driver.js), both installed by tools/run-tests.sh; without them these tests are
// skipped. Each page is opened from file:// with every other request refused and counted.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "compiler/compile_world.hpp"
#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/schema_catalog.hpp"
#include "export/html/html_grid.hpp"
#include "export_fixture.hpp"
#include "geometry/sampling.hpp"
#include "support/process_runner.hpp"
#include "support/scratch_directory.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {
namespace {

namespace fs = std::filesystem;
using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

// SetUp looks for the browser and the node module at these fixed places before a test starts.
const fs::path CHROMIUM = "/usr/bin/chromium";
const fs::path NODE_MODULES = fs::path(VELDRANE_SOURCE_DIR) / "tools" / "node" / "node_modules";
const fs::path DRIVER = fs::path(VELDRANE_SOURCE_DIR) / "tests" / "export" / "html_page_driver.js";

// NaN never equals itself, so a reader must test expected with isnan before comparing.
struct Query {
    double x_m, z_m;
    double expected;  // NaN outside the world
};

// The package's own height at a point: sampled in the first patch in patch order whose
// rectangle holds the point, from the patch's origin_m, by the package's interpolation rule.
double package_height(const validation::ValidatedPackage& package, double x_m, double z_m) {
    // Patches share their border vertices, so a point on a seam lies in more than one rectangle;
    // the order of the descriptor's list decides which patch answers.
    const double spacing = package.descriptor.at("spacing_m").as_number();
    for (const Json& entry : package.descriptor.at("patches").as_array()) {
        const contracts::Grid& heights = *package.heights.at(entry.at("id").as_string());
        const double west = entry.at("origin_m")[0].as_number(), north = entry.at("origin_m")[1].as_number();
        const auto nx = static_cast<long long>(heights.columns()), nz = static_cast<long long>(heights.rows());
        // The east edge is formed as a grid index times the spacing, in the same way as the query
        // points, and not as west plus a width. At spacing 0.3 the two can differ in the last bit,
        // and a point on the edge would then fall outside its own patch.
        const double east = static_cast<double>(std::llround(west / spacing) + nx - 1) * spacing;
        const double south = static_cast<double>(std::llround(north / spacing) + nz - 1) * spacing;
        // Both edges are included, otherwise the world's last column and row would belong to no
        // patch.
        if (x_m >= west && x_m <= east && z_m >= north && z_m <= south)
            return geometry::sample_height(heights, spacing, x_m - west, z_m - north);
    }
    return std::nan("");
}

// The stored height of world grid vertex (i, j), from the first patch that holds it.
double vertex_height(const validation::ValidatedPackage& package, std::int64_t i, std::int64_t j) {
    const double spacing = package.descriptor.at("spacing_m").as_number();
    for (const Json& entry : package.descriptor.at("patches").as_array()) {
        const contracts::Grid& heights = *package.heights.at(entry.at("id").as_string());
        // The quotient of two inexact decimals may land just beside a whole number, so it is
        // rounded; cutting it off could pick the neighbouring column.
        const auto column = i - std::llround(entry.at("origin_m")[0].as_number() / spacing);
        const auto row = j - std::llround(entry.at("origin_m")[1].as_number() / spacing);
        // The indices stay signed until here, since a vertex west or north of the patch gives a
        // negative one; the conversion to size_t comes after the test.
        if (column >= 0 && row >= 0 && column < static_cast<long long>(heights.columns()) &&
            row < static_cast<long long>(heights.rows()))
            return heights(static_cast<std::size_t>(row), static_cast<std::size_t>(column));
    }
    return std::nan("");
}

// Grid points, points on either side of each cell's diagonal and the midpoints of cell edges
// (on the seams too) of every `every`-th cell row and column and of those on a patch border;
// and points just outside the world.
std::vector<Query> queries(const validation::ValidatedPackage& package, std::int64_t every) {
    const Json& descriptor = package.descriptor;
    const double spacing = descriptor.at("spacing_m").as_number();
    // The far bound divided by the spacing is the index of the last vertex, and the count is one
    // more: 11.1 / 0.3 gives 37, so 38 points. This takes the world to begin at 0.
    const auto points_x = std::llround(descriptor.at("bounds_m").at("max_x").as_number() / spacing) + 1;
    const auto points_z = std::llround(descriptor.at("bounds_m").at("max_z").as_number() / spacing) + 1;
    // Each patch's west and north border. A seam inside the world is the beginning of the patch
    // beyond it, so these sets hold the seams without the maximum bounds.
    std::set<std::int64_t> seam_x, seam_z;
    for (const Json& entry : descriptor.at("patches").as_array()) {
        seam_x.insert(std::llround(entry.at("bounds_m").at("min_x").as_number() / spacing));
        seam_z.insert(std::llround(entry.at("bounds_m").at("min_z").as_number() / spacing));
    }
    std::vector<Query> result;
    const auto add = [&](double x, double z) { result.push_back({x, z, package_height(package, x, z)}); };
    for (std::int64_t j = 0; j < points_z; ++j) {
        // A chosen row takes all its columns; in the other rows only the chosen columns are kept.
        // With 16, rows 0, 16, 32 and the seams are therefore covered from end to end.
        const bool row = j % every == 0 || seam_z.contains(j);
        for (std::int64_t i = 0; i < points_x; ++i) {
            if (!row && i % every != 0 && !seam_x.contains(i)) continue;
            const double x = static_cast<double>(i) * spacing, z = static_cast<double>(j) * spacing;
            add(x, z);
            // The last column and row have no cell to their east or south, so they give only their
            // vertex.
            if (i + 1 < points_x && j + 1 < points_z) {
                // A cell is split from its north-west to its south-east corner, so a point with a
                // greater share of x than of z lies in the north-east triangle. A page that split
                // cells the other way would pass at the vertices and fail here.
                add(x + 0.7 * spacing, z + 0.2 * spacing);  // north-east triangle
                add(x + 0.2 * spacing, z + 0.7 * spacing);  // south-west triangle
                add(x + 0.5 * spacing, z + 0.5 * spacing);  // on the diagonal
                add(x + 0.5 * spacing, z);                  // on the cell's north edge
                add(x, z + 0.5 * spacing);                  // on its west edge
            }
        }
    }
    const double width = static_cast<double>(points_x - 1) * spacing, depth = static_cast<double>(points_z - 1) * spacing;
    // Points beyond the west, east and south sides and one off the north-west corner. Their NaN is
    // written directly, so they do not depend on package_height finding no patch. A centimetre
    // outside is enough to catch a page that clamps to the border.
    for (const auto& [x, z] : {std::pair{-0.01, 0.0}, {width + 0.01, depth / 2}, {width / 2, depth + 0.01}, {-5.0, -5.0}})
        result.push_back({x, z, std::nan("")});
    return result;
}

// What the page reports about the package as a whole; expect_page compares it field by field and
// looks up the hovered patch's kind by its id.
struct PageCounts {
    std::map<std::string, std::string> patch_kinds;  // by id
    std::int64_t patches = 0;
    std::int64_t terrain_triangles = 0;
    std::int64_t scenery_items = 0;
};

// The counts a page should show, from the package's own documents.
PageCounts package_counts(const validation::ValidatedPackage& package) {
    PageCounts counts;
    for (const Json& entry : package.descriptor.at("patches").as_array()) {
        const contracts::Grid& heights = *package.heights.at(entry.at("id").as_string());
        counts.patch_kinds[entry.at("id").as_string()] = entry.at("kind").as_string();
        counts.patches += 1;
        // Two triangles for each cell, and a patch of 17 by 13 samples has 16 by 12 cells, so 384.
        // Neighbours share vertices but no cells, so the sum over patches counts nothing twice. It
        // holds for stride 1; a coarser page needs its own number.
        counts.terrain_triangles += 2 * static_cast<std::int64_t>((heights.rows() - 1) * (heights.columns() - 1));
    }
    for (const Json& source : package.descriptor.at("sources").as_array()) {
        const Json scenery = contracts::decode_json(
            contracts::read_file(package.root / source.at("scenery").at("path").as_string()), "scenery");
        // In these three lists an item counts only if it has an x_m; one without a position is
        // passed over.
        for (const char* collection : {"prefab_instances", "vegetation_instances", "imported_vegetation"})
            for (const Json& item : scenery.at(collection).as_array())
                counts.scenery_items += item.find("x_m") != nullptr ? 1 : 0;
        // A road or hedgerow counts as one item, however many points it has.
        counts.scenery_items += static_cast<std::int64_t>(scenery.at("roads").as_array().size() +
                                                          scenery.at("hedgerows").as_array().size());
    }
    return counts;
}

// Each test compiles a package, exports its page, opens it once through the driver and hands the
// result to expect_page with the points it asked for. The expected values come from the validated
// package, not from the exporter's own data.
class HtmlInBrowser : public ::testing::Test {
protected:
    // A skip here returns from SetUp, and GoogleTest then leaves out the test body, so no package
    // is compiled when the browser or the module is absent.
    void SetUp() override {
        if (!fs::exists(CHROMIUM))
            GTEST_SKIP() << "chromium is not installed (tools/run-tests.sh installs Debian's chromium)";
        if (!fs::exists(NODE_MODULES / "puppeteer-core" / "package.json"))
            GTEST_SKIP() << "puppeteer-core is not installed (tools/run-tests.sh installs it where npm is available)";
        // Set before the test body, which compiles and validates packages inside this process and
        // not only through the command.
        contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
    }

    fs::path export_page(const fs::path& package, const std::string& name, const std::vector<std::string>& extra = {}) {
        const fs::path page = scratch_ / name;
        std::vector<std::string> args{"--input", package.string(), "--output", page.string(), "--format", "html"};
        args.insert(args.end(), extra.begin(), extra.end());
        const test_support::ProcessResult result = test_support::run_process(VELDRANE_EXPORT_BINARY, args);
        // EXPECT and not ASSERT, because the fatal form can only be used in a function that
        // returns void. After a failure the path is still returned.
        EXPECT_EQ(result.status, 0) << result.err;
        return page;
    }

    // Opens the page through the driver with these points; the driver's result.
    Json open(const fs::path& page, const std::vector<Query>& points) {
        JsonArray list;
        // The driver answers by position, so the order of this list is what later ties a height to
        // its query.
        for (const Query& q : points) list.push_back(JsonArray{Json(q.x_m), Json(q.z_m)});
        const fs::path request = scratch_ / "request.json", result = scratch_ / "result.json";
        // The request goes through a file. The sizes for viewport and resize belong together with
        // expect_page, which looks for 1024 by 700 after the resize.
        contracts::write_file(request, contracts::json_bytes(JsonObject{
                                           {"page", page.string()},
                                           {"chromium", CHROMIUM.string()},
                                           {"node_modules", NODE_MODULES.string()},
                                           {"points", std::move(list)},
                                           {"viewport", JsonArray{Json(800), Json(600)}},
                                           {"resize", JsonArray{Json(1024), Json(700)}},
                                       }));
        test_support::ProcessOptions options;
        // env finds node through PATH, so no fixed place is needed for it.
        const test_support::ProcessResult run = test_support::run_process(
            "/usr/bin/env", {"node", DRIVER.string(), request.string(), result.string()}, options);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        // A null result tells the caller that there is nothing to read; expect_page stops on it
        // before it looks up a member.
        if (run.status != 0) return Json();
        fs::remove(request);
        return contracts::decode_json(contracts::read_file(result), "driver result");
    }

    // What every page must show: no request beyond itself, no error, the package's counts,
    // heights equal to `points`' expected ones, and pictures that are shaded and change with
    // every toggle and with a resize.
    static void expect_page(const Json& result, const PageCounts& counts, std::int64_t stride,
                            const std::vector<Query>& points) {
        // The ASSERTs in this function end only this function, not the test that called it, so
        // what follows a call still runs.
        ASSERT_FALSE(result.is_null());
        EXPECT_TRUE(result.at("requests").as_array().empty()) << contracts::json_bytes(result.at("requests"));
        EXPECT_TRUE(result.at("errors").as_array().empty()) << contracts::json_bytes(result.at("errors"));
        const Json& page = result.at("veldrane");
        EXPECT_EQ(page.at("ready").as_bool(), true);
        EXPECT_EQ(page.at("heightAt").as_string(), "function");
        EXPECT_EQ(page.at("patches").as_integer(), counts.patches);
        EXPECT_EQ(page.at("terrain_triangles").as_integer(), counts.terrain_triangles);
        EXPECT_EQ(page.at("stride").as_integer(), stride);
        EXPECT_EQ(page.at("scenery_items").as_integer(), counts.scenery_items);

        // "x 306 m, z 276.68 m, height 13.67 m · patch corner-1-1 (corner)"
        const std::string& hover = result.at("hover").as_string();
        EXPECT_TRUE(hover.starts_with("x ")) << hover;
        EXPECT_NE(hover.find(", height "), std::string::npos) << hover;
        // The separator holds a character of more than one byte, so its length is taken from the
        // string and not counted by hand. From the line above, patch becomes "corner-1-1 (corner)"
        // and id, up to the first space, "corner-1-1".
        const std::size_t named = hover.find(" · patch ");
        ASSERT_NE(named, std::string::npos) << hover;
        const std::string patch = hover.substr(named + std::string(" · patch ").size());
        const std::string id = patch.substr(0, patch.find(' '));
        // Stops before the lookup below, which would throw for an id the package does not have.
        ASSERT_TRUE(counts.patch_kinds.contains(id)) << hover;
        EXPECT_EQ(patch, id + " (" + counts.patch_kinds.at(id) + ")");

        const JsonArray& heights = result.at("heights").as_array();
        ASSERT_EQ(heights.size(), points.size());
        int shown = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Query& q = points[i];
            // Outside the world the page must answer null; inside, the number must equal the
            // package's exactly, with no tolerance. The page therefore has to use the same
            // interpolation on the full doubles.
            const bool same = std::isnan(q.expected) ? heights[i].is_null()
                                                     : heights[i].is_number() && heights[i].as_number() == q.expected;
            // The counter moves only for a wrong height, since the right side of && is not
            // evaluated otherwise. The first ten are reported, which is enough to fail the test
            // without thousands of messages.
            if (!same && shown++ < 10)
                ADD_FAILURE() << "heightAt(" << q.x_m << ", " << q.z_m << ") = " << contracts::json_bytes(heights[i])
                              << ", the package has " << q.expected;
        }

        const Json& pictures = result.at("pictures");
        const Json& initial = pictures.at("initial");
        // Three views of one question: many colours, a wide spread of brightness and less than
        // four fifths of the picture empty together rule out a page that loads without error but
        // draws nothing useful.
        EXPECT_GT(initial.at("distinct_colours").as_integer(), 500) << "a flat picture";
        EXPECT_GT(initial.at("luminance_stddev").as_number(), 10.0) << "a flat picture";
        EXPECT_LT(initial.at("empty_share").as_number(), 0.8) << "a blank picture";
        // Each switch must change more than 0.2 percent of the picture, so a control that is
        // present but not connected fails.
        for (const char* change : {"water", "scenery", "outlines", "exaggeration"})
            EXPECT_GT(pictures.at(change).at("changed_share").as_number(), 0.002) << change << " changes nothing";
        const Json& resized = pictures.at("resized");
        EXPECT_EQ(resized.at("width").as_integer(), 1024);
        EXPECT_EQ(resized.at("height").as_integer(), 700);
        // The picture grew from 800 to 1024 pixels, and its east tenth begins near column 922,
        // beyond the old width. A canvas left at its first size would not reach it.
        EXPECT_EQ(resized.at("black_share_of_east_tenth").as_number(), 0.0) << "the page did not follow the resize";
        EXPECT_LT(resized.at("empty_share").as_number(), 0.8);
    }

    test_support::ScratchDirectory scratch_;
};

// Takes only each 16th row and column, and the seams, to keep the number of points down on this
// larger world. The grid is within the default budget, so stride 1 is expected.
TEST_F(HtmlInBrowser, ExampleWorld) {
    compiler::compile_world(VELDRANE_SOURCE_DIR "/examples/layout.json", scratch_ / "package");
    const fs::path page = export_page(scratch_ / "package", "example.html");
    const validation::ValidatedPackage package = validation::validate_package(scratch_ / "package");
    const std::vector<Query> points = queries(package, 16);
    expect_page(open(page, points), package_counts(package), 1, points);
}

// Hills of a few metres over sources 4.8 m wide, water at 0 m: relief that fills a picture.
test_support::WorldOptions low_hills() {
    test_support::WorldOptions options;
    // The lowest ground lies under the water level, so that switching the water off has something
    // to uncover.
    options.bundle.shape.minimum_elevation_m = -1.0;
    options.bundle.shape.maximum_elevation_m = 3.0;
    options.bundle.shape.lowland_reference_elevation_m = 1.0;
    return options;
}

TEST_F(HtmlInBrowser, TwoByTwoWorldAtAnOddSpacing) {
    test_support::WorldOptions options = low_hills();
    options.bundle.extra_entities = 8;
    const fs::path package_path = testing::compile_world_package(scratch_.path(), 2, 2, 17, 13, 0.3, 5, options);
    const fs::path page = export_page(package_path, "world.html");
    const validation::ValidatedPackage package = validation::validate_package(package_path);
    // Takes each cell: 38 * 30 vertices, five more points in each of the 37 * 29 cells and four
    // outside, 6509 points in all.
    const std::vector<Query> points = queries(package, 1);
    expect_page(open(page, points), package_counts(package), 1, points);
}

TEST_F(HtmlInBrowser, WorldOverTheBudgetIsDrawnAtAStride) {
    // 38 by 30 world vertices within 100: stride 4, 11 by 9 drawn, the last column 1 cell wide.
    const fs::path package_path = testing::compile_world_package(scratch_.path(), 2, 2, 17, 13, 0.3, 5, low_hills());
    const fs::path page = export_page(package_path, "coarse.html", {"--max-vertices", "100"});
    const validation::ValidatedPackage package = validation::validate_package(package_path);
    // The columns run 0, 4, up to 36 and then 37, which makes 11; the rows 0, 4, up to 28 and then
    // 29, which makes 9.
    const std::vector<std::int64_t> columns = drawn_indices(38, 4), rows = drawn_indices(30, 4);
    ASSERT_EQ(columns.size() * rows.size(), 99u);
    // At drawn vertices the page has the package's heights there; inside a drawn cell, its
    // two triangles over them.
    std::vector<Query> points;
    // Takes positions among the drawn columns and rows, not world indices: at(2, 3) is world
    // vertex (8, 12).
    const auto at = [&](std::size_t c, std::size_t r) { return vertex_height(package, columns[c], rows[r]); };
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < columns.size(); ++c) points.push_back({columns[c] * 0.3, rows[r] * 0.3, at(c, r)});
    // The first 99 points are drawn vertices and must match exactly; those added after this index
    // lie inside cells and get a tolerance.
    const std::size_t vertices = points.size();
    // One ordinary cell, from column 8 to 12, and the narrow last one, from 36 to 37. A page that
    // took each cell to be 4 wide would pass the first and fail the second. The two pairs of u and
    // v put a point in each triangle.
    for (const std::size_t c : {std::size_t{2}, columns.size() - 2})
        for (const auto& [u, v] : {std::pair{0.75, 0.25}, {0.25, 0.75}}) {
            const double west = columns[c] * 0.3, width = (columns[c + 1] - columns[c]) * 0.3;
            const double north = rows[3] * 0.3, depth = (rows[4] - rows[3]) * 0.3;
            // North-east of the diagonal the height goes from the north-west corner along the
            // north edge and then down the east edge; south-west of it, down the west edge and
            // then along the south edge. Both forms agree on the diagonal, where u equals v.
            const double expected = v <= u ? at(c, 3) + u * (at(c + 1, 3) - at(c, 3)) + v * (at(c + 1, 4) - at(c + 1, 3))
                                           : at(c, 3) + v * (at(c, 4) - at(c, 3)) + u * (at(c + 1, 4) - at(c, 4));
            points.push_back({west + u * width, north + v * depth, expected});
        }
    PageCounts counts = package_counts(package);
    // 10 by 8 drawn cells in place of the package's 37 by 29; the patch and scenery counts do not
    // depend on the stride.
    counts.terrain_triangles = 2 * 10 * 8;
    Json result = open(page, points);
    // The cell points are compared within rounding: the page forms u and v from the drawn
    // cell's own width.
    ASSERT_FALSE(result.is_null());
    JsonArray& heights = result.at("heights").as_array();
    for (std::size_t i = vertices; i < points.size(); ++i) {
        ASSERT_TRUE(heights[i].is_number());
        EXPECT_NEAR(heights[i].as_number(), points[i].expected, 1e-9);
        // Once found close enough, the value is replaced by the expected one, so that the exact
        // comparison in expect_page passes for these points and still judges the vertices
        // strictly.
        heights[i] = Json(points[i].expected);
    }
    expect_page(result, counts, 4, points);
}

}  // namespace
}  // namespace veldrane::exporter
