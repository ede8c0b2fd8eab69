#include "export/world.hpp"

#include <gtest/gtest.h>

#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "export/drape.hpp"
#include "export_fixture.hpp"
#include "support/scratch_directory.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {
namespace {

namespace fs = std::filesystem;

TerrainPatch patch(const char* id, std::int64_t column, std::int64_t grid_x, contracts::Grid heights) {
    TerrainPatch result;
    result.id = id;
    result.lattice_column = column;
    result.grid_x = grid_x;
    result.heights = std::move(heights);
    const auto [low, high] = std::minmax_element(result.heights.values().begin(), result.heights.values().end());
    result.lowest_m = *low;
    result.highest_m = *high;
    return result;
}

contracts::Grid grid(std::size_t rows, std::size_t columns, double first) {
    contracts::Grid g(rows, columns);
    for (std::size_t z = 0; z < rows; ++z)
        for (std::size_t x = 0; x < columns; ++x) g(z, x) = first + 10.0 * static_cast<double>(z) + static_cast<double>(x);
    return g;
}

// Three patches in a row sharing their edge columns (x = 3 and x = 5): 9 by 2 vertices.
WorldGrid three_patches() {
    contracts::Grid middle = grid(2, 3, 3.0);
    contracts::Grid east = grid(2, 4, 5.0);
    std::vector<TerrainPatch> patches;
    patches.push_back(patch("west", 0, 0, grid(2, 4, 0.0)));
    patches.push_back(patch("middle", 1, 3, std::move(middle)));
    patches.push_back(patch("east", 2, 5, std::move(east)));
    return WorldGrid(0.5, 1, 3, std::move(patches));
}

TEST(WorldGrid, SharedVerticesAreOneVertex) {
    const WorldGrid world = three_patches();
    EXPECT_EQ(world.points_x(), 9);
    EXPECT_EQ(world.points_z(), 2);
    EXPECT_EQ(world.lowest_m(), 0.0);
    EXPECT_EQ(world.highest_m(), 18.0);
    // A seam vertex is found in the first patch that holds it.
    const VertexPlace seam = world.locate(3, 1);
    EXPECT_EQ(seam.patch, 0u);
    EXPECT_EQ(seam.row, 1u);
    EXPECT_EQ(seam.column, 3u);
    EXPECT_EQ(world.locate(4, 0).patch, 1u);
    EXPECT_EQ(world.locate(8, 1).column, 3u);
    EXPECT_THROW(world.locate(9, 0), std::out_of_range);

    std::vector<double> row(9, -1.0);
    world.row_heights(1, row.data());
    EXPECT_EQ(row, (std::vector<double>{10, 11, 12, 13, 14, 15, 16, 17, 18}));
    for (std::int64_t x = 0; x < 9; ++x) EXPECT_EQ(world.height(x, 1), row[static_cast<std::size_t>(x)]);

    // The surface between samples: the heights rise 1 a vertex eastwards, 10 southwards.
    EXPECT_DOUBLE_EQ(world.surface_height(1.25, 0.25), 2.5 + 5.0);
    EXPECT_DOUBLE_EQ(world.surface_height(4.0, 0.5), 18.0);
    EXPECT_THROW(world.surface_height(4.1, 0.0), contracts::CompilerError);
}

// Every piece of a draped line lies in one triangle: over non-planar ground, the surface at
// a piece's midpoint is the mean of its ends only where the piece crosses no grid line or
// diagonal.
TEST(Drape, PiecesLieOnSingleTriangles) {
    contracts::Grid heights(4, 4);
    for (std::size_t z = 0; z < 4; ++z)
        for (std::size_t x = 0; x < 4; ++x) heights(z, x) = static_cast<double>((x * 7 + z * 13) % 5) * 1.5;
    std::vector<TerrainPatch> patches;
    patches.push_back(patch("only", 0, 0, std::move(heights)));
    const WorldGrid world(0.3, 1, 1, std::move(patches));

    struct Case {
        std::vector<Point> line;
        std::size_t points;
    };
    const Case cases[] = {
        // In grid units from (0.5, 0.33) to (2.5, 1.33): crosses x = 1 and 2, z = 1 and the
        // diagonal x - z = 1.
        {{{0.15, 0.1}, {0.75, 0.4}}, 2 + 4},
        // Along grid line z = 1: the two inner vertices, where diagonals end too.
        {{{0.0, 0.3}, {0.9, 0.3}}, 2 + 2},
        // Along a diagonal to the far corner and half way back: the vertices it passes.
        {{{0.0, 0.0}, {0.9, 0.9}, {0.45, 0.45}}, 1 + 3 + 2},
    };
    for (const Case& c : cases) {
        const std::vector<DrapedPoint> draped = drape(world, c.line);
        EXPECT_EQ(draped.size(), c.points);
        EXPECT_GE(line_cost(world.spacing_m(), c.line), draped.size());
        EXPECT_EQ(draped.front().x_m, c.line.front().x_m);
        EXPECT_EQ(draped.back().z_m, c.line.back().z_m);
        for (std::size_t i = 0; i < draped.size(); ++i)
            EXPECT_EQ(draped[i].y_m, world.surface_height(draped[i].x_m, draped[i].z_m));
        for (std::size_t i = 1; i < draped.size(); ++i) {
            const DrapedPoint& a = draped[i - 1];
            const DrapedPoint& b = draped[i];
            EXPECT_NEAR(world.surface_height((a.x_m + b.x_m) / 2, (a.z_m + b.z_m) / 2), (a.y_m + b.y_m) / 2, 1e-12)
                << "piece " << i;
        }
    }
}

// The cost counts a line's points and each crossing of each grid line and diagonal, also where
// several meet (in grid units at spacing 0.5).
TEST(Drape, CostCountsPointsAndCrossings) {
    struct Case {
        std::vector<Point> line;
        std::uint64_t cost;
    };
    const Case cases[] = {
        {{}, 0},
        {{{0.2, 0.2}}, 1},
        {{{0.2, 0.2}, {0.2, 0.2}}, 2},
        // (0.4, 0.4) to (2.6, 1.4): x = 1, 2; z = 1; x - z = 1.
        {{{0.2, 0.2}, {1.3, 0.7}}, 2 + 4},
        // Along z = 1 from x = 0 to 3: x = 1, 2 and x - z = 0, 1 meet at the same two vertices.
        {{{0.0, 0.5}, {1.5, 0.5}}, 2 + 4},
        // Along a diagonal there and half way back: x and z meet at each vertex passed.
        {{{0.0, 0.0}, {1.5, 1.5}, {0.75, 0.75}}, 3 + 4 + 2},
    };
    for (const Case& c : cases) EXPECT_EQ(line_cost(0.5, c.line), c.cost) << c.line.size();

    // Lines of 2n + 1: n x crossings and n - 1 diagonals between two points.
    const auto line_of_cost = [](std::uint64_t cost) {
        const double n = static_cast<double>((cost - 1) / 2);
        return SceneryLine{LineKind::road, {}, {{0.5, 0.5}, {0.5 + n, 0.5}}, std::nullopt};
    };
    Scenery scenery;
    scenery.lines = {line_of_cost(MAX_DRAPED_POINTS - 1), SceneryLine{LineKind::hedgerow, {}, {{0.5, 0.5}}, std::nullopt}};
    EXPECT_EQ(require_line_budget(1.0, scenery), MAX_DRAPED_POINTS);
    scenery.lines.push_back(scenery.lines.back());
    try {
        require_line_budget(1.0, scenery);
        ADD_FAILURE() << "a line over the limit was accepted";
    } catch (const contracts::CompilerError& error) {
        EXPECT_EQ(error.message(),
                  "The roads and hedgerows would be draped to 16777217 points, more than the export's limit of 16777216");
    }
}

// A world loaded from a package: its scenery with the package's identifiers, its water, and
// the files read again only as validated.
class LoadedWorld : public ::testing::Test {
protected:
    void SetUp() override { package_ = testing::compile_world_package(scratch_.path(), 1, 2, 5, 5, 2.0, 2); }
    test_support::ScratchDirectory scratch_;
    fs::path package_;
};

TEST_F(LoadedWorld, HoldsTheScenery) {
    const World world = load_world(validation::validate_package(package_));
    EXPECT_EQ(world.name, "Test world");
    ASSERT_EQ(world.grid.patches().size(), 3u);
    EXPECT_EQ(world.grid.patches()[2].grid_x, 6);
    EXPECT_EQ(world.seams.size(), 10u);
    ASSERT_EQ(world.water.size(), 2u);  // one per source
    EXPECT_EQ(world.water[1].patch, 2u);
    EXPECT_EQ(world.water[1].source_id, "r0c1");

    EXPECT_EQ(world.scenery.sources, (std::vector<std::string>{"r0c0", "r0c1"}));
    ASSERT_EQ(world.scenery.placed.size(), 8u);  // per source a prefab, a tree, two imported
    const PlacedItem& prefab = world.scenery.placed[4];
    EXPECT_EQ(prefab.kind, PlacedKind::prefab);
    EXPECT_EQ(prefab.id, "r0c1:entity:prefab-1");
    EXPECT_EQ(prefab.source_entity_id, "prefab-1");
    EXPECT_EQ(prefab.asset_id, "r0c1:asset:cottage");
    EXPECT_EQ(prefab.x_m, 12 + 2.0);
    EXPECT_FALSE(prefab.rotation_deg);
    const PlacedItem& imported = world.scenery.placed[7];
    EXPECT_EQ(imported.kind, PlacedKind::imported_vegetation);
    EXPECT_EQ(imported.id, "r0c1:imported-vegetation:1");
    EXPECT_EQ(imported.source_entity_id, "");
    EXPECT_EQ(imported.model_reference_id, "r0c1:species:quercus_robur");
    EXPECT_EQ(imported.rotation_deg, 45.0);
    EXPECT_EQ(imported.scale, 1.1);
    ASSERT_EQ(world.scenery.lines.size(), 4u);
    EXPECT_EQ(world.scenery.lines[1].kind, LineKind::hedgerow);
    EXPECT_EQ(world.scenery.regions.size(), 4u);

    // On a seam the record's normal; the normals of a world vertex follow the same rule
    // whichever patch holds it.
    const Normal* seam = world.seams.find(4, 2);
    ASSERT_NE(seam, nullptr);
    EXPECT_EQ(normal_at(world, 4, 2).x, seam->x);
    EXPECT_EQ(world.seams.find(3, 2), nullptr);
}

TEST_F(LoadedWorld, FilesChangedAfterValidationAreRefused) {
    int copies = 0;
    for (const std::string file : {"scenery/r0c1.json", "boundaries.json"}) {
        const fs::path copy = scratch_ / ("copy-" + std::to_string(++copies));
        fs::copy(package_, copy, fs::copy_options::recursive);
        validation::ValidatedPackage validated = validation::validate_package(copy);
        std::string bytes = contracts::read_file(copy / file);
        bytes.insert(bytes.size() - 1, " ");  // the same document in other bytes
        contracts::write_file(copy / file, bytes);
        try {
            load_world(std::move(validated));
            ADD_FAILURE() << file;
        } catch (const contracts::CompilerError& error) {
            EXPECT_EQ(error.message(), "SHA-256 mismatch: " + file);
        }
    }
}

}  // namespace
}  // namespace veldrane::exporter
