// The leaves are the grid itself. Above them, one bintree of the world's full-resolution
// heights serves every level: each level forces the vertices of its tiles' border lines (those
// of the coarser levels among them), and each tile keeps its forced vertices and the others
// of the largest errors, a quarter of its children's vertices in all. A tile's geometric error
// is its measured error, raised to its children's where theirs is larger.
#include "export/tiles/tileset.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>

#include "compiler/staging.hpp"
#include "contracts/files.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/progress.hpp"
#include "export/lod/vertical_error.hpp"
#include "export/tiles/tile_content.hpp"
#include "export/tiles/tileset_document.hpp"

namespace veldrane::exporter {

namespace fs = std::filesystem;

namespace {

std::string tile_uri(const Tile& tile) {
    return "content/" + std::to_string(tile.level) + "/" + std::to_string(tile.x) + "/" + std::to_string(tile.y) + ".glb";
}

}  // namespace

TilesetSummary write_tileset(const World& world, const fs::path& output, std::int64_t leaf_cells) {
    const WorldGrid& grid = world.grid;
    const TileTree tree(grid.points_x(), grid.points_z(), leaf_cells);
    const std::vector<Tile>& tiles = tree.tiles();
    // Every file and directory is made relative to the stage's descriptor, so that a rename
    // above it cannot take a write elsewhere.
    compiler::StagingDirectory stage(output);

    contracts::progress("reading the terrain's heights");
    const WorldHeights heights(grid);
    TileWriter writer(world, heights);
    std::vector<TileRecord> records(tiles.size());
    std::vector<std::uint64_t> vertices(tiles.size());
    TilesetSummary summary;
    summary.tiles = tiles.size();
    summary.levels = tree.leaf_level() + 1;
    std::size_t done = 0;
    RegionMesh mesh;
    const auto write = [&](std::size_t index, double error_m) {
        contracts::progress("writing tile", ++done, tiles.size());
        TileRecord& record = records[index];
        record.uri = tile_uri(tiles[index]);
        record.content = writer.write(tiles[index], mesh, error_m, stage, record.uri);
        record.volume = record.content;
        record.geometric_error_m = error_m;
        for (const std::size_t child : tiles[index].children) {
            record.volume.add(records[child].volume);
            record.geometric_error_m = std::max(record.geometric_error_m, records[child].geometric_error_m);
        }
        vertices[index] = mesh.vertices.size();
        summary.vertices += mesh.vertices.size();
    };

    // Leaves, then each level above from the finest.
    for (std::size_t i = 0; i < tiles.size(); ++i)
        if (tiles[i].level == tree.leaf_level()) {
            full_mesh(tiles[i].rect, mesh);
            write(i, 0.0);
        }
    if (tree.leaf_level() > 0) {
        contracts::progress("measuring the terrain's errors");
        const Bintree bintree(grid.points_x() - 1, grid.points_z() - 1);
        ForcedVertices forced(bintree, grid.points_x(), grid.points_z());
        for (int level = 0; level < tree.leaf_level(); ++level)
            forced.add_level(static_cast<std::uint8_t>(level), tree.inner_columns(level), tree.inner_rows(level));
        const BintreeErrors errors(bintree, heights);
        const BintreeMesher mesher(bintree, errors, forced, grid.points_x(), grid.points_z());
        for (int level = tree.leaf_level() - 1; level >= 0; --level)
            for (std::size_t i = 0; i < tiles.size(); ++i) {
                const Tile& tile = tiles[i];
                if (tile.level != level) continue;
                const auto at = static_cast<std::uint8_t>(level);
                std::uint64_t children = 0;
                for (const std::size_t child : tile.children) children += vertices[child];
                // A quarter of the children's vertices; where the borders alone need about
                // as many (the root of a long world has but two children), a sixteenth on top
                // of what they need, so that the inside is not left bare.
                const std::uint64_t least = mesher.forced_count(tile.rect, at);
                const std::uint64_t target = std::max((children + 2) / 4, least + (children + 8) / 16);
                mesher.mesh(tile.rect, at, mesher.threshold(tile.rect, at, target - least), mesh);
                write(i, vertical_error(mesh, heights));
            }
    }

    summary.root_geometric_error_m = records[0].geometric_error_m;
    // Drawing nothing at all misses at most the world's relief, and no less than the root does.
    const double tileset_error_m = std::max(summary.root_geometric_error_m, grid.highest_m() - grid.lowest_m());
    const std::string document = tileset_document(tree, records, GltfFrame(grid), tileset_error_m);
    contracts::FileDescriptor file = stage.create_file("tileset.json");
    contracts::write_all(file.get(), document, stage.output() / "tileset.json");
    if (file.close_checked() != 0) contracts::throw_file_error(errno, stage.output() / "tileset.json");
    summary.bytes = writer.bytes() + document.size();
    stage.require_in_place();
    contracts::progress("flushing the tileset to disk");
    stage.publish();
    return summary;
}

}  // namespace veldrane::exporter
