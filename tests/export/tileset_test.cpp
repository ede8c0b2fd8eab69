// The 3D Tiles tileset of a 2 by 2 world with small leaves (five cells), so that it has several
// levels, read back as a viewer reads it: tileset.json, then every tile's glb.
#include "export/tiles/tileset.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>

#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"
#include "export/world.hpp"
#include "export_fixture.hpp"
#include "mesh_check.hpp"
#include "support/scratch_directory.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {
namespace {

namespace fs = std::filesystem;
using contracts::Json;
using testing::Glb;

// Checks a written tileset by reading it back and comparing it with the world it came from. The
// suite compiles and exports one small world once, then walks tileset.json depth first and loads
// each tile's glb into a flat list that the tests share and only read. Vertices are compared as
// integer grid positions, so tiles of different levels can be matched exactly. The tests cover the
// tree's shape, the borders between tiles, the geometric errors, the bounding boxes and the water
// quads.
struct ReadTile {
    int level = 0;
    std::int64_t x0 = 0, z0 = 0, x1 = 0, z1 = 0;  // its grid rectangle
    // Points into the document that tileset_ owns, so it is valid only while that document is
    // alive and unchanged.
    const Json* json = nullptr;                   // in tileset.json
    // Indices into tiles_ rather than pointers, because the vector may move its elements while the
    // tree is still being read.
    std::vector<std::size_t> children;
    Glb glb;
    testing::ReadMesh mesh;

    // Both ends of the rectangle are inclusive grid points, so corners count as border and
    // neighbouring tiles share the points of their common line.
    bool on_border(std::int64_t x, std::int64_t z) const {
        return x >= x0 && x <= x1 && z >= z0 && z <= z1 && (x == x0 || x == x1 || z == z0 || z == z1);
    }
};

class Tileset : public ::testing::Test {
protected:
    static constexpr double SPACING = 0.3;
    static constexpr std::int64_t LEAF_CELLS = 5;

    // Runs once for the whole suite, and the order matters: read_tile appends to tiles_, reads
    // glbs below scratch_ and keeps pointers into tileset_, so all three must exist before the
    // walk starts at the root.
    static void SetUpTestSuite() {
        scratch_ = new test_support::ScratchDirectory();
        const fs::path package = testing::compile_world_package(scratch_->path(), 2, 2, 17, 13, SPACING, 4);
        world_ = new World(load_world(validation::validate_package(package)));
        summary_ = write_tileset(*world_, scratch_->path() / "tiles", LEAF_CELLS);
        tileset_ = new Json(contracts::read_json(scratch_->path() / "tiles" / "tileset.json"));
        tiles_ = new std::vector<ReadTile>();
        const Json& transform = tileset_->at("root").at("transform");
        // Elements 12 and 13 of the column-major matrix are its x and y translation. The tileset
        // is z-up with y = -z, so negating element 13 gives back the grid's z offset.
        read_tile(tileset_->at("root"), 0, transform[12].as_number(), -transform[13].as_number());
    }
    static void TearDownTestSuite() {
        delete tiles_;
        delete tileset_;
        delete world_;
        delete scratch_;
    }

    // Reads one tile and, recursively, everything below it, and returns its index in tiles_. The
    // same offsets go down to every level, since the root's transform is the only one applied.
    static std::size_t read_tile(const Json& json, int level, double offset_x_m, double offset_z_m) {
        const std::size_t index = tiles_->size();
        // Reserves the slot before the children are read, so a parent precedes its descendants and
        // the root is at the front. The tile is built in a local and moved in by index at the end,
        // because a reference to the slot could dangle once the recursion grows the vector.
        tiles_->emplace_back();
        ReadTile tile;
        tile.level = level;
        tile.json = &json;
        tile.glb = testing::read_glb(scratch_->path() / "tiles" / json.at("content").at("uri").as_string());
        const Json& extras = tile.glb.json.at("scenes")[0].at("extras");
        const Json& rect = extras.at("grid_rect");
        tile.x0 = rect[0].as_integer(), tile.z0 = rect[1].as_integer(), tile.x1 = rect[2].as_integer(), tile.z1 = rect[3].as_integer();
        EXPECT_EQ(json.at("content").at("uri").as_string(), "content/" + std::to_string(level) + "/" +
                                                                 std::to_string(extras.at("x").as_integer()) + "/" +
                                                                 std::to_string(extras.at("y").as_integer()) + ".glb");
        // The mesh kept for the geometry tests is that of the first node; water quads are looked
        // up separately, by node name.
        const std::string node = tile.glb.json.at("nodes")[0].at("name").as_string();
        tile.mesh = testing::read_mesh(tile.glb, node, SPACING, offset_x_m, offset_z_m);
        if (const Json* children = json.find("children"))
            for (const Json& child : children->as_array()) tile.children.push_back(read_tile(child, level + 1, offset_x_m, offset_z_m));
        (*tiles_)[index] = std::move(tile);
        return index;
    }

    static inline test_support::ScratchDirectory* scratch_ = nullptr;
    static inline World* world_ = nullptr;
    static inline TilesetSummary summary_;
    static inline Json* tileset_ = nullptr;
    static inline std::vector<ReadTile>* tiles_ = nullptr;
};

TEST_F(Tileset, IsAQuadtreeOfFullResolutionLeavesAndSimplifiedLevels) {
    const Json& root = tileset_->at("root");
    EXPECT_EQ(tileset_->at("asset").at("version"), Json("1.1"));
    EXPECT_EQ(root.at("refine"), Json("REPLACE"));
    EXPECT_GE(summary_.levels, 3);
    EXPECT_EQ(summary_.tiles, tiles_->size());
    const ReadTile& first = tiles_->front();
    EXPECT_EQ(first.x0, 0);
    EXPECT_EQ(first.z0, 0);
    EXPECT_EQ(first.x1, world_->grid.points_x() - 1);
    EXPECT_EQ(first.z1, world_->grid.points_z() - 1);
    std::uint64_t vertices = 0;
    for (const ReadTile& tile : *tiles_) {
        SCOPED_TRACE(tile.json->at("content").at("uri").as_string());
        // Points, not cells: a leaf of 5 by 5 cells has 6 * 6 = 36 vertices and 6 * 5 * 5 = 150
        // indices.
        const std::uint64_t full = static_cast<std::uint64_t>((tile.x1 - tile.x0 + 1) * (tile.z1 - tile.z0 + 1));
        vertices += tile.mesh.vertices.size();
        if (tile.children.empty()) {
            // All leaves lie at the deepest level, so no branch of the tree ends early.
            EXPECT_EQ(tile.level, summary_.levels - 1);
            EXPECT_LE(tile.x1 - tile.x0, LEAF_CELLS);
            EXPECT_LE(tile.z1 - tile.z0, LEAF_CELLS);
            EXPECT_EQ(tile.mesh.vertices.size(), full);  // every vertex, the package's two triangles a cell
            EXPECT_EQ(tile.mesh.indices.size(), static_cast<std::size_t>(6 * (tile.x1 - tile.x0) * (tile.z1 - tile.z0)));
        } else {
            // The children cover the tile; the tile holds a quarter of their vertices or more.
            std::int64_t children_area = 0;
            std::uint64_t children_vertices = 0;
            for (const std::size_t child : tile.children) {
                const ReadTile& c = (*tiles_)[child];
                EXPECT_EQ(c.level, tile.level + 1);
                EXPECT_TRUE(c.x0 >= tile.x0 && c.x1 <= tile.x1 && c.z0 >= tile.z0 && c.z1 <= tile.z1);
                // Areas are counted in cells because siblings share border points, which a count
                // of points would include twice. As each child lies inside the tile, a gap left by
                // missing children makes the sum too small.
                children_area += (c.x1 - c.x0) * (c.z1 - c.z0);
                children_vertices += c.mesh.vertices.size();
            }
            EXPECT_EQ(children_area, (tile.x1 - tile.x0) * (tile.z1 - tile.z0));
            // The 2 allows for rounding: with 100 vertices in the children, 25 pass (4 * 25 + 2 =
            // 102) and 24 do not (98).
            EXPECT_GE(4 * tile.mesh.vertices.size() + 2, children_vertices);
            EXPECT_LT(tile.mesh.vertices.size(), children_vertices);
        }
        // Triangles face up and cover the tile once.
        std::int64_t area = 0;
        for (std::size_t t = 0; t < tile.mesh.indices.size(); t += 3) {
            // Twice the area stays an integer on grid positions: each half of a cell counts 1, so
            // a 5 by 5 leaf adds up to 50.
            const std::int64_t a = testing::twice_area(tile.mesh.vertices[tile.mesh.indices[t]],
                                                       tile.mesh.vertices[tile.mesh.indices[t + 1]],
                                                       tile.mesh.vertices[tile.mesh.indices[t + 2]]);
            // Every triangle must be positive on its own, otherwise a flipped one could cancel an
            // overlap in the sum.
            EXPECT_GT(a, 0);
            area += a;
        }
        EXPECT_EQ(area, 2 * (tile.x1 - tile.x0) * (tile.z1 - tile.z0));
    }
    // Border vertices count once for each tile that holds them, so this total exceeds the number
    // of distinct grid points.
    EXPECT_EQ(summary_.vertices, vertices);
}

// Any two tiles, of one level or of two, hold every vertex on the border lines they share,
// with the same bytes: POSITION, NORMAL and COLOR_0.
TEST_F(Tileset, TilesMeetBitForBitAtEveryPairOfLevels) {
    // One lookup per tile from grid position to vertex bytes. The pointers refer to strings inside
    // tiles_, which no longer changes.
    std::vector<std::map<std::pair<std::int64_t, std::int64_t>, const std::string*>> by_vertex(tiles_->size());
    for (std::size_t i = 0; i < tiles_->size(); ++i)
        for (const testing::MeshVertex& v : (*tiles_)[i].mesh.vertices) by_vertex[i][{v.x, v.z}] = &v.bytes;
    std::set<std::pair<int, int>> level_pairs;
    std::size_t shared = 0;
    for (std::size_t i = 0; i < tiles_->size(); ++i)
        for (std::size_t j = i + 1; j < tiles_->size(); ++j) {
            const ReadTile& a = (*tiles_)[i];
            const ReadTile& b = (*tiles_)[j];
            // The overlap is inclusive: tiles spanning 0 to 5 and 5 to 10 give x0 = x1 = 5, a
            // shared line, which the test below must not discard as empty.
            const std::int64_t x0 = std::max(a.x0, b.x0), x1 = std::min(a.x1, b.x1);
            const std::int64_t z0 = std::max(a.z0, b.z0), z1 = std::min(a.z1, b.z1);
            if (x0 > x1 || z0 > z1) continue;
            bool touch = false;
            for (std::int64_t z = z0; z <= z1; ++z)
                for (std::int64_t x = x0; x <= x1; ++x) {
                    // Only points on both outlines count. For a tile and its descendant these are
                    // the parts of the descendant's edges that lie on the ancestor's outline.
                    if (!a.on_border(x, z) || !b.on_border(x, z)) continue;
                    touch = true;
                    ++shared;
                    const auto in_a = by_vertex[i].find({x, z}), in_b = by_vertex[j].find({x, z});
                    // Each grid point on the shared line must be present in both tiles, even a
                    // simplified one; a point dropped on one side could open a crack between tiles
                    // of different levels. These are assertions because the iterators are
                    // dereferenced next.
                    ASSERT_NE(in_a, by_vertex[i].end()) << i << " " << x << ", " << z;
                    ASSERT_NE(in_b, by_vertex[j].end()) << j << " " << x << ", " << z;
                    EXPECT_EQ(*in_a->second, *in_b->second) << i << " " << j << " at " << x << ", " << z;
                }
            // Pairs are stored in list order, so a deep tile followed by a shallower one is
            // entered as (2, 1). The check below asks only for the smaller level first, which an
            // ancestor and its descendant supply, as ancestors come first in the list.
            if (touch) level_pairs.insert({a.level, b.level});
        }
    EXPECT_GT(shared, 0u);
    // Neighbours of one level and of every two levels were compared.
    std::map<int, std::size_t> per_level;
    for (const ReadTile& tile : *tiles_) ++per_level[tile.level];
    for (int a = 0; a < summary_.levels; ++a)
        for (int b = a; b < summary_.levels; ++b)
            if (a < b || per_level[a] > 1) {
                // A level with a single tile, such as the root's, has no neighbour of its own
                // level and is not asked for one.
                EXPECT_EQ(level_pairs.count({a, b}), 1u) << a << " " << b;
            }
}

TEST_F(Tileset, GeometricErrorsHoldTheMeasuredErrors) {
    EXPECT_GE(tileset_->at("geometricError").as_number(), tiles_->front().json->at("geometricError").as_number());
    // Exact equality: the value must survive being written to JSON and read back.
    EXPECT_EQ(summary_.root_geometric_error_m, tiles_->front().json->at("geometricError").as_number());
    for (const ReadTile& tile : *tiles_) {
        SCOPED_TRACE(tile.json->at("content").at("uri").as_string());
        const double stated = tile.json->at("geometricError").as_number();
        // Computed afresh from the tile's mesh and the full grid, so the figure stored in the glb
        // is checked against the geometry itself.
        const double measured = testing::measured_error(tile.mesh, world_->grid);
        EXPECT_NEAR(tile.glb.json.at("scenes")[0].at("extras").at("max_vertical_error_m").as_number(), measured, 1e-12);
        double children = 0.0;
        for (const std::size_t child : tile.children)
            children = std::max(children, (*tiles_)[child].json->at("geometricError").as_number());
        if (tile.children.empty()) {
            EXPECT_EQ(stated, 0.0);
        } else {
            EXPECT_GT(measured, 0.0);
            // An inner tile states the larger of its own error and its children's: 0.02 measured
            // over a child stating 0.03 gives 0.03. Errors therefore never grow on the way down
            // the tree.
            EXPECT_NEAR(stated, std::max(measured, children), 1e-12);
            EXPECT_GE(stated, children);
            EXPECT_GE(stated + 1e-12, measured);
        }
    }
}

// A box [centre, half axes] as its lowest and highest corner.
std::pair<std::array<double, 3>, std::array<double, 3>> corners(const Json& box) {
    // Twelve numbers: the centre, then three half axes of three components. The diagonal entries
    // 3, 7 and 11 are the half lengths; a centre of 2 with a half length of 5 spans -3 to 7.
    const Json& b = box.at("box");
    std::array<double, 3> low{}, high{};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(b[3 + 4 * i].as_number() >= 0.0, true);
        for (std::size_t j = 0; j < 3; ++j)
            if (i != j) {
                // Any other non-zero component would tilt the box, and centre plus or minus half
                // length would no longer be its extent.
                EXPECT_EQ(b[3 + 3 * i + j].as_number(), 0.0);
            }
        const double half = b[3 + 4 * i].as_number();
        low[i] = b[i].as_number() - half;
        high[i] = b[i].as_number() + half;
    }
    return {low, high};
}

TEST_F(Tileset, BoxesHoldEveryVertexOfTheirTilesAndChildren) {
    const Json& transform = tileset_->at("root").at("transform");
    // The division is on integers, so the origin falls on a grid vertex: 33 points give 32 / 2 =
    // 16 steps, or 4.8 m at 0.3 m, and 26 points give 12 steps rather than 12.5.
    const double offset_x = world_->grid.spacing_m() * static_cast<double>((world_->grid.points_x() - 1) / 2);
    const double offset_z = world_->grid.spacing_m() * static_cast<double>((world_->grid.points_z() - 1) / 2);
    const std::vector<double> expected{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, offset_x, -offset_z, 0, 1};
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(transform[i].as_number(), expected[i]) << i;

    for (const ReadTile& tile : *tiles_) {
        SCOPED_TRACE(tile.json->at("content").at("uri").as_string());
        const auto [low, high] = corners(tile.json->at("content").at("boundingVolume"));
        const auto [tile_low, tile_high] = corners(tile.json->at("boundingVolume"));
        // Every vertex of every mesh, turned z-up as a viewer turns glTF: (x, -z, y).
        for (const Json& mesh : tile.glb.json.at("meshes").as_array()) {
            const std::size_t position = static_cast<std::size_t>(mesh.at("primitives")[0].at("attributes").at("POSITION").as_integer());
            const std::vector<float> values = tile.glb.floats(position);
            for (std::size_t k = 0; k < values.size(); k += 3) {
                // Floats widen to double exactly, so the boxes must hold the stored, already
                // rounded positions without any tolerance.
                const double p[3] = {values[k], -static_cast<double>(values[k + 2]), values[k + 1]};
                for (std::size_t c = 0; c < 3; ++c) {
                    EXPECT_LE(low[c], p[c]);
                    EXPECT_GE(high[c], p[c]);
                }
            }
        }
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_LE(tile_low[c], low[c]);
            EXPECT_GE(tile_high[c], high[c]);
        }
        for (const std::size_t child : tile.children) {
            const auto [child_low, child_high] = corners((*tiles_)[child].json->at("boundingVolume"));
            for (std::size_t c = 0; c < 3; ++c) {
                // The boxes are compared directly, with no transform between parent and child.
                EXPECT_LE(tile_low[c], child_low[c]);
                EXPECT_GE(tile_high[c], child_high[c]);
            }
        }
    }
}

// Each tile holds a flat quad over the part of each water region's patch inside it.
TEST_F(Tileset, WaterLiesOverThePartOfItsPatchInEachTile) {
    // Without water both sets would be empty in every tile and the comparison would prove nothing.
    ASSERT_FALSE(world_->water.empty());
    const Json& transform = tileset_->at("root").at("transform");
    std::size_t quads = 0;
    for (const ReadTile& tile : *tiles_) {
        // Multisets, so that a quad written twice in a tile does not pass as one.
        std::multiset<std::vector<double>> expected;
        for (const WaterRegion& region : world_->water) {
            const TerrainPatch& patch = world_->grid.patches()[region.patch];
            const std::int64_t west = std::max(patch.grid_x, tile.x0), east = std::min(patch.grid_x + patch.nx() - 1, tile.x1);
            const std::int64_t north = std::max(patch.grid_z, tile.z0), south = std::min(patch.grid_z + patch.nz() - 1, tile.z1);
            // Strict, unlike the border test: a patch ending at 16 beside a tile starting at 16
            // shares only a line, which has no area and gets no quad. The level goes through float
            // because the glb stores it so.
            if (west < east && north < south)
                expected.insert({static_cast<double>(west), static_cast<double>(north), static_cast<double>(east),
                                 static_cast<double>(south), static_cast<double>(static_cast<float>(region.level_m))});
        }
        std::multiset<std::vector<double>> found;
        for (const Json& node : tile.glb.json.at("nodes").as_array()) {
            if (node.at("name").as_string() != "water") continue;
            const Json& mesh = tile.glb.json.at("meshes")[static_cast<std::size_t>(node.at("mesh").as_integer())];
            const std::size_t position = static_cast<std::size_t>(mesh.at("primitives")[0].at("attributes").at("POSITION").as_integer());
            const std::vector<float> values = tile.glb.floats(position);
            // Turns metres in the tile's frame back into a grid index; rounding absorbs float
            // error. With an offset of 4.8, -3.3 gives 1.5 / 0.3 = 5.
            const auto index = [&](float value, double offset) { return static_cast<double>(std::llround((value + offset) / SPACING)); };
            // Four corners of three floats make 12 per quad. The first and third corners, at q and
            // q + 6, are opposite and fix the rectangle; the height is taken from the first.
            for (std::size_t q = 0; q < values.size(); q += 12) {  // corners nw, sw, se, ne
                found.insert({index(values[q], transform[12].as_number()), index(values[q + 2], -transform[13].as_number()),
                              index(values[q + 6], transform[12].as_number()), index(values[q + 8], -transform[13].as_number()),
                              static_cast<double>(values[q + 1])});
                ++quads;
            }
        }
        EXPECT_EQ(found, expected) << tile.json->at("content").at("uri").as_string();
    }
    // Holds only if some region has quads in more than one tile, as it should when each level
    // draws the water again.
    EXPECT_GT(quads, world_->water.size());
}

}  // namespace
}  // namespace veldrane::exporter
