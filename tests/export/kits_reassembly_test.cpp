// Both kits of three worlds put back together from import.json alone: every world grid
// vertex within half a 16-bit step of the package's height, the padding the edge samples
// repeated, the tiles named and sized as the engines expect, shared tile edges equal, the
// weights summing to 255 and matching the world's layers (exactly for Unreal, within the
// stated texel rule for Unity), and the same package giving the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>

#include "compiler/compile_world.hpp"
#include "contracts/files.hpp"
#include "contracts/schema_catalog.hpp"
#include "contracts/json_writer.hpp"
#include "export/layers/weights.hpp"
#include "export/kits/kits.hpp"
#include "export/world.hpp"
#include "export_fixture.hpp"
#include "heightmap_reader.hpp"
#include "kits_reader.hpp"
#include "support/scratch_directory.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {
namespace {

namespace fs = std::filesystem;

struct KitWorld {
    std::string label;
    fs::path package;
};

// Every test runs once for each pair of world label and engine listed at the end of the file. The
// packages are compiled once for the suite and a kit is written on first use, so the tests share
// folders on disk and have to leave them as they found them.
class Kits : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {
protected:
    static void SetUpTestSuite() {
        scratch_ = new test_support::ScratchDirectory();
        worlds_ = new std::map<std::string, fs::path>();
        contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
        const fs::path example = scratch_->path() / "example";
        fs::create_directories(example);
        // Of the sizes passed below, 520 points a source, two sources across and 2 cells between
        // them make 519 + 2 + 519 = 1040 cells, so 1041 vertices against a tile of 1009. With 2060
        // points the same sum gives 4121, against 4097.
        compiler::compile_world(VELDRANE_SOURCE_DIR "/examples/layout.json", example / "package");
        (*worlds_)["example"] = example / "package";
        // Near no engine size: 1 x 3 sources at a spacing whose multiples are not exact.
        (*worlds_)["thin"] = testing::compile_world_package(scratch_->path() / "thin", 1, 3, 9, 7, 0.3, 3);
        // Wider than one Unreal tile of 1009.
        (*worlds_)["broad"] = testing::compile_world_package(scratch_->path() / "broad", 1, 2, 520, 5, 1.0, 2);
        // Wider than one Unity tile of 4097.
        (*worlds_)["wide"] = testing::compile_world_package(scratch_->path() / "wide", 1, 2, 2060, 3, 1.0, 2);
    }
    static void TearDownTestSuite() {
        delete worlds_;
        delete scratch_;
    }

    const std::string& world_label() const { return std::get<0>(GetParam()); }
    const std::string& engine() const { return std::get<1>(GetParam()); }
    const fs::path& package() const { return worlds_->at(world_label()); }

    // The world's kit, written once per world and engine.
    fs::path kit() const {
        // The folder itself marks a kit as written: its name, such as "thin-unity", differs for
        // every pair of world and engine, and a later test that finds it reads the same files.
        // Writing into it from a test would change what the other tests see.
        const fs::path path = scratch_->path() / (world_label() + "-" + engine());
        if (!fs::exists(path)) {
            const World world = load_world(validation::validate_package(package()));
            if (engine() == "unreal") {
                write_unreal_kit(world, path);
            } else {
                write_unity_kit(world, path);
            }
        }
        return path;
    }

    static inline test_support::ScratchDirectory* scratch_ = nullptr;
    static inline std::map<std::string, fs::path>* worlds_ = nullptr;
};

// Half a step of the 16-bit mapping, with room for the rounding of the two products.
double half_step(double lowest, double highest) { return (highest - lowest) / 131070.0 * (1 + 1e-12) + 1e-12; }

TEST_P(Kits, EveryWorldVertexReadsBackWithinHalfAStepAndThePaddingRepeatsTheEdge) {
    const fs::path folder = kit();
    const contracts::Json manifest = testing::read_kit_manifest(folder, engine().c_str());
    const testing::KitLandscape landscape = testing::reassemble_kit(folder, manifest);
    const contracts::Grid heights = testing::package_heights(package());
    const auto points_x = static_cast<std::int64_t>(heights.columns());
    const auto points_z = static_cast<std::int64_t>(heights.rows());
    const contracts::Json& mapping = manifest.at("height_mapping");
    const double v0 = mapping.at("value_0_m").as_number(), v1 = mapping.at("value_65535_m").as_number();
    // Exact equality on doubles: the lowest and highest heights have to survive being written as
    // JSON text and read back without any change, so that samples 0 and 65535 stand for heights
    // the world really has.
    EXPECT_EQ(v0, *std::min_element(heights.values().begin(), heights.values().end()));
    EXPECT_EQ(v1, *std::max_element(heights.values().begin(), heights.values().end()));
    EXPECT_EQ(mapping.at("step_m").as_number(), (v1 - v0) / 65535.0);
    EXPECT_EQ(manifest.at("world").at("points_x").as_integer(), points_x);
    EXPECT_EQ(manifest.at("world").at("points_z").as_integer(), points_z);
    EXPECT_GE(landscape.columns, points_x);
    EXPECT_GE(landscape.rows, points_z);

    const double tolerance = half_step(v0, v1);
    double worst = 0.0;
    for (std::int64_t z = 0; z < landscape.rows; ++z) {
        for (std::int64_t x = 0; x < landscape.columns; ++x) {
            const std::uint16_t sample = landscape.heights[static_cast<std::size_t>(z * landscape.columns + x)];
            if (x < points_x && z < points_z) {
                // With heights from -10 m to 100 m, sample 32768 gives -10 + 32768 / 65535 * 110,
                // about 45.0008 m. A step there is about 0.00168 m, so the error may be at most
                // about 0.00084 m.
                const double back = v0 + sample / 65535.0 * (v1 - v0);
                worst = std::max(worst, std::abs(back - heights(static_cast<std::size_t>(z), static_cast<std::size_t>(x))));
            } else {
                // Just the coordinate that runs past the world is clamped: with 31 points across,
                // sample (35, 3) has to equal (30, 3), and one beyond both edges has to equal the
                // southeast corner.
                const std::int64_t edge_x = std::min(x, points_x - 1), edge_z = std::min(z, points_z - 1);
                ASSERT_EQ(sample, landscape.heights[static_cast<std::size_t>(edge_z * landscape.columns + edge_x)])
                    << "padding sample " << x << ", " << z;
            }
        }
    }
    EXPECT_LE(worst, tolerance);
    EXPECT_GT(worst, 0.0);  // the samples are rounded, not the heights themselves
}

TEST_P(Kits, TilesAreNamedAndSizedAsTheEngineExpects) {
    const fs::path folder = kit();
    const contracts::Json manifest = testing::read_kit_manifest(folder, engine().c_str());
    // These two are the files a kit holds besides its tiles. The manifest's entries join them, and
    // the comparison with the folder further down then fails both on a listed file that is missing
    // and on a present file that is not listed.
    std::set<std::string> listed{"import.json", "IMPORT.md"};
    std::int64_t tile_samples = 0, tiles_x = 0, tiles_z = 0;
    if (engine() == "unreal") {
        const contracts::Json& land = manifest.at("landscape");
        tile_samples = land.at("tile_samples").as_integer();
        tiles_x = land.at("tiles")[0].as_integer();
        tiles_z = land.at("tiles")[1].as_integer();
        // Neighbouring tiles share a line of samples, so n tiles of s samples span n * (s - 1) +
        // 1: two of 1009 make 2017. Components count quads instead and have to reach the same
        // size, such as 32 * 63 + 1 = 2017.
        EXPECT_EQ(tiles_x * (tile_samples - 1) + 1, land.at("resolution").as_integer());
        EXPECT_EQ(land.at("components")[0].as_integer() * land.at("component_quads").as_integer() + 1,
                  land.at("resolution").as_integer());
    } else {
        const contracts::Json& terrain = manifest.at("terrain");
        tile_samples = terrain.at("tile_samples").as_integer();
        tiles_x = terrain.at("tiles")[0].as_integer();
        tiles_z = terrain.at("tiles")[1].as_integer();
    }
    // Both patterns put the tile's x in group 4 and its z in group 5, so the loop reads either
    // engine's names alike; a new group before these would shift them. "a_wood-land_x0_y1.png"
    // gives 0 and 1, the y of the file name being the package's z.
    const std::regex unreal_name(R"(([a-z0-9-]+)(_([a-z0-9-]+))?_x(\d+)_y(\d+)\.png)");
    const std::regex unity_name(R"(([a-z0-9-]+)(_splat(\d+))?_(\d+)_(\d+)\.(raw|png))");
    std::map<std::string, int> per_tile;  // files per tile
    for (const contracts::Json& file : manifest.at("files").as_array()) {
        const std::string name = file.at("path").as_string();
        listed.insert(name);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(name, match, engine() == "unreal" ? unreal_name : unity_name)) << name;
        const std::int64_t x = std::stoll(match[4]), z = std::stoll(match[5]);
        EXPECT_EQ(file.at("tile")[0].as_integer(), x) << name;
        EXPECT_EQ(file.at("tile")[1].as_integer(), z) << name;
        EXPECT_LT(x, tiles_x);
        EXPECT_LT(z, tiles_z);
        ++per_tile[std::to_string(x) + "," + std::to_string(z)];
        // A splat map has a texel for each cell between samples, not for each sample: 513 samples
        // a side make 512 texels.
        const std::int64_t pixels = file.at("role").as_string() == "splatmap" ? tile_samples - 1 : tile_samples;
        EXPECT_EQ(file.at("pixels")[0].as_integer(), pixels) << name;
        if (engine() == "unity" && file.at("role").as_string() == "heightmap") {
            // Two bytes a sample and no header: a tile of 513 samples a side takes exactly 513 *
            // 513 * 2 = 526338 bytes.
            EXPECT_EQ(fs::file_size(folder / name), static_cast<std::uintmax_t>(pixels * pixels * 2)) << name;
            // Terrain Tools orders a batch by the text after the first '_': that order must be x, then z.
            EXPECT_EQ(match[2].str(), "");
        }
        if (engine() == "unity" && file.at("role").as_string() == "splatmap") {
            const testing::KitImage image = testing::read_kit_png(folder / name);
            EXPECT_EQ(image.channels, 4);
            EXPECT_EQ(image.bit_depth, 8);
        }
    }
    // Since x and z were held below the tile counts above, as many different keys as tiles means
    // that every tile has at least one file.
    EXPECT_EQ(per_tile.size(), static_cast<std::size_t>(tiles_x * tiles_z));
    std::set<std::string> present;
    for (const auto& entry : fs::directory_iterator(folder)) present.insert(entry.path().filename().string());
    EXPECT_EQ(present, listed);

    if (engine() == "unity") {
        // The heightmaps sorted as Terrain Tools sorts them come in its creation order: x, then z.
        std::vector<std::string> raws;
        for (const std::string& name : present)
            if (name.ends_with(".raw")) raws.push_back(name.substr(name.find('_')));
        // This is a sort by text, in which "_10_0.raw" comes before "_2_0.raw". From eleven tiles
        // along an axis the numbers would need leading zeros for the loop below to find them in
        // numeric order.
        std::sort(raws.begin(), raws.end());
        std::size_t index = 0;
        for (std::int64_t x = 0; x < tiles_x; ++x)
            for (std::int64_t z = 0; z < tiles_z; ++z, ++index) {
                std::smatch match;
                const std::string name = "t" + raws[index];
                ASSERT_TRUE(std::regex_match(name, match, unity_name));
                EXPECT_EQ(std::stoll(match[4]), x);
                EXPECT_EQ(std::stoll(match[5]), z);
            }
    }
}

// The world's layers as --format layers computes them, and `outside`, over the landscape:
// what the kits must carry.
std::vector<std::vector<std::uint8_t>> expected_weights(const World& world, std::int64_t columns, std::int64_t rows) {
    const std::vector<std::vector<std::uint8_t>> layers = weight_grids(LayerWeights(world));
    const std::int64_t points_x = world.grid.points_x(), points_z = world.grid.points_z();
    // One grid more than the world has layers: the last is `outside`, which is also the place
    // where the test expects the manifest to list it.
    std::vector<std::vector<std::uint8_t>> grids(layers.size() + 1,
                                                 std::vector<std::uint8_t>(static_cast<std::size_t>(columns * rows)));
    for (std::int64_t z = 0; z < rows; ++z)
        for (std::int64_t x = 0; x < columns; ++x) {
            // The two grids have different widths, so a vertex has two indexes: with 31 points
            // across in a landscape of 64 columns, vertex (2, 1) is 66 here and 33 in the world's
            // own layer.
            const auto at = static_cast<std::size_t>(z * columns + x);
            const bool inside = x < points_x && z < points_z;
            for (std::size_t layer = 0; layer < layers.size(); ++layer)
                grids[layer][at] = inside ? layers[layer][static_cast<std::size_t>(z * points_x + x)] : 0;
            grids[layers.size()][at] = inside ? 0 : 255;
        }
    return grids;
}

TEST_P(Kits, WeightsSumTo255AndCarryTheWorldsLayers) {
    const fs::path folder = kit();
    const contracts::Json manifest = testing::read_kit_manifest(folder, engine().c_str());
    const testing::KitLandscape landscape = testing::reassemble_kit(folder, manifest);
    const World world = load_world(validation::validate_package(package()));
    const auto expected = expected_weights(world, landscape.columns, landscape.rows);
    const contracts::JsonArray& layers = manifest.at("layers").as_array();
    ASSERT_EQ(layers.size(), expected.size());
    EXPECT_EQ(layers.back().as_string(), "outside");
    const auto points = static_cast<std::size_t>(landscape.columns * landscape.rows);

    if (engine() == "unreal") {
        for (std::size_t i = 0; i < points; ++i) {
            int sum = 0;
            for (std::size_t layer = 0; layer < layers.size(); ++layer) {
                ASSERT_EQ(landscape.weights[layer][i], expected[layer][i]) << layers[layer].as_string() << " at " << i;
                sum += landscape.weights[layer][i];
            }
            ASSERT_EQ(sum, 255) << "at " << i;
        }
        return;
    }
    const double spacing = manifest.at("world").at("spacing_m").as_number();
    std::map<std::string, std::vector<int>> sums;  // per tile, per texel, over all its maps
    for (const contracts::Json& file : manifest.at("files").as_array()) {
        if (file.at("role").as_string() != "splatmap") continue;
        const testing::KitImage image = testing::read_kit_png(folder / file.at("path").as_string());
        // The first texel's centre lies half a cell east and south of a vertex.
        const std::int64_t x0 = std::llround(file.at("first_sample_package_m")[0].as_number() / spacing - 0.5);
        // The division undoes the spacing, and the rounding removes what 0.3 m loses as a binary
        // fraction: a texel centre at 1.35 m gives about 4.5 - 0.5, hence vertex 4.
        const std::int64_t z0 = std::llround(file.at("first_sample_package_m")[1].as_number() / spacing - 0.5);
        const contracts::JsonArray& channels = file.at("layers").as_array();
        // Keyed by the tile and not by the file: a tile with more than four layers needs several
        // maps, and just their channels together reach 255. The resize below fills in zeros for
        // the first map and leaves the sums alone for a further one of the same size.
        std::vector<int>& tile_sums = sums[contracts::json_bytes(file.at("tile"))];
        tile_sums.resize(image.width * image.height);
        for (std::uint32_t b = 0; b < image.height; ++b) {
            for (std::uint32_t a = 0; a < image.width; ++a) {
                const std::size_t texel = std::size_t{b} * image.width + a;
                for (std::size_t c = 0; c < 4; ++c) {
                    const std::uint16_t value = image.values[texel * 4 + c];
                    if (channels[c].is_null()) {
                        ASSERT_EQ(value, 0);
                        continue;
                    }
                    std::size_t layer = 0;
                    while (layers[layer].as_string() != channels[c].as_string()) ++layer;
                    // The texel covers the cell between four vertices, and its weight is their
                    // mean. Weights 255, 255, 0 and 0 give 127.5, for which both 127 and 128 pass;
                    // a whole mean has to be met exactly. The leeway is needed: two layers at
                    // 127.5 can't both be rounded the same way and still sum to 255.
                    double mean = 0;
                    for (const auto& [dx, dz] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
                        mean += expected[layer][static_cast<std::size_t>((z0 + b + dz) * landscape.columns + x0 + a + dx)];
                    mean /= 4;
                    ASSERT_LT(std::abs(value - mean), 1.0) << "texel " << a << ", " << b << " layer " << layer;
                    tile_sums[texel] += value;
                }
            }
        }
    }
    std::size_t texels = 0;
    for (const auto& [tile, tile_sums] : sums) {
        for (int sum : tile_sums) ASSERT_EQ(sum, 255) << "tile " << tile;
        texels += tile_sums.size();
    }
    // Tiles share samples but no texels: two tiles of 513 samples span 1025, and their 2 * 512
    // texels are 1024. A tile without a splat map would leave this count short.
    EXPECT_EQ(texels, static_cast<std::size_t>((landscape.columns - 1) * (landscape.rows - 1)));
}

TEST_P(Kits, TheSamePackageGivesTheSameBytes) {
    const fs::path first = kit();
    const fs::path again = first.string() + "-again";
    const World world = load_world(validation::validate_package(package()));
    if (engine() == "unreal") {
        write_unreal_kit(world, again);
    } else {
        write_unity_kit(world, again);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(first)) names.push_back(entry.path().filename().string());
    for (const std::string& name : names)
        EXPECT_TRUE(contracts::read_file(first / name) == contracts::read_file(again / name)) << name;
    // The loop goes by the first kit's names alone; a file that just the second one has shows up
    // here.
    EXPECT_EQ(test_support::entry_names(again), test_support::entry_names(first));
    fs::remove_all(again);
}

// GoogleTest takes letters, digits and underscores in these names, so the parts are joined by '_'
// where the folders use '-'.
std::string case_name(const ::testing::TestParamInfo<Kits::ParamType>& info) {
    return std::get<0>(info.param) + "_" + std::get<1>(info.param);
}

// The wide world is exported for Unity only: as an Unreal landscape it needs 8129 x 8129 samples.
INSTANTIATE_TEST_SUITE_P(Worlds, Kits,
                         ::testing::Values(std::tuple{"example", "unreal"}, std::tuple{"example", "unity"},
                                           std::tuple{"thin", "unreal"}, std::tuple{"thin", "unity"},
                                           std::tuple{"broad", "unreal"}, std::tuple{"broad", "unity"},
                                           std::tuple{"wide", "unity"}),
                         case_name);

}  // namespace
}  // namespace veldrane::exporter
