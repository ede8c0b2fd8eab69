// The Unity kit: terrain tiles of 2^n + 1 samples as 16-bit little-endian RAW heightmaps,
// first row south as Unity reads them, named by Terrain Tools' batch convention, and RGBA
// splat maps of four layers each at one texel per grid cell.
//
// Unity's alphamap texels are centred between the vertices, so a texel's weights come from
// the four vertices at its corners (texel_weights): their mean, rounded back to a sum of 255.
#include <algorithm>
#include <memory>
#include <vector>

#include "compiler/compile_world.hpp"
#include "compiler/staging.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/progress.hpp"
#include "export/kits/kit_document.hpp"
#include "export/block_writer.hpp"
#include "export/kits/kit_plan.hpp"
#include "export/kits/kit_tiles.hpp"
#include "export/kits/kits.hpp"
#include "export/output_file.hpp"
#include "export/raster/png_writer.hpp"
#include "export/world.hpp"

namespace veldrane::exporter {

namespace {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

// Plans the tile grid, then fills the tiles one row of tiles at a time, from the north, cutting
// neighbouring tiles out of the same landscape rows. That order is set by KitWeightRows, which
// cannot go far back north; SampleRows has no such limit, so the height files can be filled from
// their south edges. The lists of files and positions grow as the tiles are opened and end up in
// the manifest, while import_text derives the written instructions from the same plan. Publishing
// the staging directory comes last, after the manifest and the instructions are written.
constexpr std::size_t LAYERS_PER_SPLAT = 4;

// Terrain Tools orders a batch by the text after the name's first '_', so every index of an
// axis is written with the same number of digits.
std::string index_text(std::int64_t index, std::int64_t count) {
    // The width is that of the largest index, count - 1: index 3 of 12 gives "03", but of 10 it
    // gives "3". An index outside 0 to count - 1 could be longer than the width and make the
    // subtraction wrap.
    std::string text = std::to_string(index);
    const std::size_t width = std::to_string(count - 1).size();
    return std::string(width - text.size(), '0') + text;
}

// 256 KiB. A row of the largest tile, 4097 samples, takes 8194 bytes, so a block has room for 31
// whole rows.
constexpr std::size_t RAW_BLOCK_BYTES = std::size_t{256} << 10;

// A splat map of the stage, written a row at a time.
struct StagedSplat {
    StagedSplat(const compiler::StagingDirectory& stage, const std::string& relative, std::int64_t side)
        : file(stage, relative), png(file, side, side, PngPixels::rgba8) {}
    // The PNG ends before its file does, because what it still has to write goes through that
    // file.
    void finish() {
        png.finish();
        file.finish();
    }
    // Must stay declared before png: members are constructed in declaration order, and png is
    // built on file.
    OutputFile file;
    PngWriter png;
};

// A RAW heightmap of the stage.
struct StagedRaw {
    StagedRaw(const compiler::StagingDirectory& stage, const std::string& relative)
        : file(stage, relative), out(file, RAW_BLOCK_BYTES) {}
    // Flushing comes first, or rows still held in the block would miss the file.
    void finish() {
        out.flush();
        file.finish();
    }
    OutputFile file;
    BlockWriter out;
};

// Samples as RAW bytes: 16 bits little-endian, whatever the machine's order.
void put_little_endian(BlockWriter& out, const std::uint16_t* samples, std::int64_t count) {
    // Claims exactly the two bytes per sample that the loop fills. Sample 0x1234 becomes the bytes
    // 34 12.
    char* bytes = out.claim(static_cast<std::size_t>(count) * 2);
    for (std::int64_t i = 0; i < count; ++i) {
        *bytes++ = static_cast<char>(samples[i] & 0xFF);
        *bytes++ = static_cast<char>(samples[i] >> 8);
    }
}

// The two vertical positions run opposite ways: z counts tiles northward from the south, while
// north_row counts landscape rows southward from the world's north edge.
struct UnityTile {
    std::int64_t x = 0;       // tile index east
    std::int64_t z = 0;       // tile index north, 0 the southernmost row of tiles
    std::int64_t first_column = 0;  // landscape vertex of the tile's west edge
    std::int64_t north_row = 0;     // landscape row (from the north) of its north edge
    // Both indices, zero-padded, with a leading '_'; the stem goes before it and the extension
    // after it in file names.
    std::string suffix;
};

// Needs at least one tile, because the splat map steps quote the first tile's name. The terrain
// height is passed separately from the grid's range, since the two differ for a level world.
std::string import_text(const World& world, const UnityPlan& plan, const std::string& stem,
                        const std::vector<std::string>& layers, const std::vector<UnityTile>& tiles,
                        double terrain_height_m) {
    const WorldGrid& grid = world.grid;
    const double spacing = grid.spacing_m();
    const double range = grid.highest_m() - grid.lowest_m();
    const std::string t = std::to_string(plan.tile_samples);
    const std::string a = std::to_string(plan.alphamap_resolution);
    // A side of n samples spans n - 1 grid cells: 513 samples 2 m apart make a tile 1024 m wide,
    // not 1026 m.
    const std::string width = number_text(static_cast<double>(plan.tile_samples - 1) * spacing);
    const std::string height = number_text(terrain_height_m);
    // Rounds up, so a partly filled map still counts: 4 layers need one map, 5 need two. It has to
    // agree with splat_count in write_unity_kit, which decides how many maps are written.
    const std::size_t splats = (layers.size() + LAYERS_PER_SPLAT - 1) / LAYERS_PER_SPLAT;
    std::string text;
    text += "# " + world.name + ": Unity terrain tiles\n\n";
    const std::int64_t count = plan.tiles_x * plan.tiles_z;
    text += "This folder is a terrain for Unity's Terrain system, in " + std::to_string(count) +
            (count == 1 ? " terrain tile" : " terrain tiles") + ". Every vertex of the terrain is one sample of the heightmaps here: nothing is resampled, "
            "so type the numbers below exactly. `import.json` holds the same numbers for tools.\n\n";
    text += "## The terrain\n\n";
    text += "- " + std::to_string(grid.points_x()) + " by " + std::to_string(grid.points_z()) + " vertices, " +
            number_text(spacing) + " m apart; heights from " + number_text(grid.lowest_m()) + " m to " +
            number_text(grid.highest_m()) + " m.\n";
    text += "- " + std::to_string(plan.tiles_x) + " x " + std::to_string(plan.tiles_z) + " tiles (X east, Z north) of " +
            t + " x " + t + " samples, each " + width + " m by " + width +
            " m. Neighbouring tiles share their edge samples: Unity joins them without a seam.\n";
    // The file's step and the editor's step are both taken from the real range. A range of 655.35
    // m gives 0.01 m in the file and about 0.02 m in the editor; a level world gives 0 for both.
    text += "- Heights: `" + stem + "_<X>_<Z>.raw`, 16-bit, byte order Windows (little-endian), first row the tile's "
            "south edge, as Unity's Import Raw reads it. Value 0 is " + number_text(grid.lowest_m()) +
            " m and 65535 is " + number_text(grid.highest_m()) + " m; one step is " + number_text(range / 65535.0) +
            " m, and every vertex is within half a step of its height. Unity keeps heights in 15 bits (0 to 32766) "
            "once imported, so in the editor the step becomes " + number_text(range / 32766.0) +
            " m and a vertex is within half of that.\n";
    if (plan.padding_columns > 0 || plan.padding_rows > 0) {
        text += "- The world fills the tiles from their northwest corner. The last " +
                std::to_string(plan.padding_columns) + " columns (east) and " + std::to_string(plan.padding_rows) +
                " rows (south) of samples are outside it: they repeat the world's edge heights, and the splat layer "
                "`outside` covers them.\n";
    }
    text += "- Splat maps: `" + stem + "_splat<k>_<X>_<Z>.png`, RGBA, " + a + " x " + a +
            " texels a tile (one texel per grid cell, top row north), four layers a map in the order R, G, B, A:\n";
    // Lists the channels in the order the pixels are packed. Channels past the last layer show "-"
    // here, are null in the manifest and hold 0 in the image.
    for (std::size_t k = 0; k < splats; ++k) {
        text += "  - splat" + std::to_string(k) + ": ";
        for (std::size_t c = 0; c < LAYERS_PER_SPLAT; ++c) {
            const std::size_t layer = k * LAYERS_PER_SPLAT + c;
            // The separator is made a std::string first so that + appends the single channel
            // letter; on a plain literal it would move the pointer instead.
            text += std::string(c ? ", " : "") + "RGBA"[c] + " `" + (layer < layers.size() ? layers[layer] : "-") + "`";
        }
        text += "\n";
    }
    text += "  A texel's weights are the mean of the weights at its four corner vertices, rounded so that they sum to "
            "255 again: each within one unit of that mean.\n\n";

    text += "## Steps, for each tile\n\n";
    text += "Do this once for every tile of the table below (Unity 2021 LTS or later; the fields are those of the "
            "Terrain component's Terrain Settings tab).\n\n";
    text += "1. GameObject > 3D Object > Terrain. Name it after the tile (`" + stem + "_0_0`, ...).\n";
    // Uses terrain_height_m rather than the range, so a level world gets a height of 1 m here
    // instead of 0.
    text += "2. Terrain Settings, **Mesh Resolution**: **Terrain Width** `" + width + "`, **Terrain Length** `" + width +
            "`, **Terrain Height** `" + height + "`.\n";
    text += "3. **Texture Resolutions**: **Heightmap Resolution** `" + t + " x " + t +
            "`, **Control Texture Resolution** `" + a + " x " + a + "`.\n";
    text += "4. **Import Raw...**, choose the tile's `.raw` file, then **Depth** `Bit 16`, **Resolution** `" + t +
            "` (width and height), **Byte Order** `Windows`, **Flip Vertically** off, **Terrain Size** `" + width +
            "`, `" + height + "`, `" + width + "`; Import.\n";
    text += "5. Transform **Position** as in the table; Rotation 0, Scale 1.\n";
    text += "6. Give every tile the same **Grouping ID** with **Auto Connect** on, so that neighbours join.\n\n";
    text += "| Tile | Heightmap | Position X | Position Y | Position Z |\n|---|---|---|---|---|\n";
    for (const UnityTile& tile : tiles) {
        const double x = static_cast<double>(tile.first_column) * spacing;
        // The south edge lies tile_samples - 1 rows below the north edge. With two rows of
        // 513-sample tiles 1 m apart, the northern tile starts at row 0 and gets Z = -512, and the
        // southern one starts at row 512 and gets Z = -1024. The manifest's positions use the same
        // sum and must stay in step with it.
        const double z = static_cast<double>(tile.north_row + plan.tile_samples - 1) * spacing;
        text += "| " + std::to_string(tile.x) + ", " + std::to_string(tile.z) + " | `" + stem + tile.suffix +
                ".raw` | " + number_text(x) + " | " + number_text(grid.lowest_m()) + " | " + number_text(-z) + " |\n";
    }
    text += "\nThe position is the tile's southwest corner, at the height of value 0.\n\n";
    text += "Terrain Tools' Create New Terrain wizard takes the same names in its Batch mode, but it wants RAW files of "
            "a power of two and makes the 2^n + 1 samples of a tile by repeating its last row and column, and it "
            "rounds tile sizes to whole metres: it would move every sample off its vertex. Import each tile's RAW "
            "file as above instead.\n\n";
    text += "## Splat maps\n\n";
    text += "1. On every tile add the terrain layers in the order above (Paint Texture > Edit Terrain Layers), "
            "`outside` last.\n";
    text += "2. Copy the splat PNGs into the project's Assets and set their import settings: sRGB off, Read/Write on, "
            "Compression None, Generate Mip Maps off, Non-Power of 2 None.\n";
    // The first tile is the northwest one, so with two rows of tiles the example name ends in
    // _0_1, not _0_0.
    text += "3. With the Terrain Tools package, open the Terrain Toolbox (Window > Terrain > Terrain Toolbox) and its "
            "Terrain Splatmaps tool. Select a tile, add its splat maps (`" + stem + "_splat0" + tiles.front().suffix +
            ".png` first), and click Apply to Terrain; repeat for each tile.\n\n";
    text += "## Frames\n\n";
    text += "The world package's frame is x east, y up, z south in metres, origin at the world's northwest vertex. "
            "Unity's is X east, Y up, Z north, metres, left-handed; this kit maps X = x, Y = y, Z = -z, so the "
            "tiles' Z positions are negative and north is +Z. Mirroring one axis turns the right-handed frame into "
            "Unity's left-handed one.\n\n";
    // Gives the reverse of the mapping above, for taking a point read in Unity back to the
    // package's frame.
    text += scenery_section(world, "package (x, y, z) = (X, Y, -Z) for a Unity point (X, Y, Z),");
    return text;
}

}  // namespace

KitSummary write_unity_kit(const World& world, const std::filesystem::path& output) {
    const WorldGrid& grid = world.grid;
    // Planned before the staging directory is made, so a world that is too large throws while
    // there is still nothing on disk to clear away.
    const UnityPlan plan = unity_plan(grid.points_x(), grid.points_z());
    // A name with no ASCII letter or digit leaves nothing for a stem, and the files are then
    // called "terrain".
    const std::string stem = kit_file_stem(world.name, "terrain");
    const double spacing = grid.spacing_m();
    const double range = grid.highest_m() - grid.lowest_m();
    // Unity takes no terrain of no height; a level world is all value 0 under any height.
    const double terrain_height_m = range > 0.0 ? range : 1.0;

    // Tiles from the north, so that the weights come in the order of their bands.
    std::vector<UnityTile> tiles;
    // For 2 x 2 tiles the order is (0, 1), (1, 1), (0, 0), (1, 0). The main loop relies on it:
    // each run of tiles_x entries is one row of tiles, west to east, sharing one north_row.
    // Subtracting z from tiles_z - 1 turns the northward index into a southward origin, so the
    // northernmost tiles start at landscape row 0.
    for (std::int64_t z = plan.tiles_z - 1; z >= 0; --z)
        for (std::int64_t x = 0; x < plan.tiles_x; ++x)
            tiles.push_back({x, z, plan.tile_origin(x), plan.tile_origin(plan.tiles_z - 1 - z),
                             "_" + index_text(x, plan.tiles_x) + "_" + index_text(z, plan.tiles_z)});

    compiler::StagingDirectory stage(output);
    // Shared edge columns count once: three tiles of 513 samples span 3 x 512 + 1 = 1537 columns.
    // The tile rows below are read straight from this buffer, so it must reach the last tile's
    // east edge.
    SampleRows samples(grid, plan.tiles_x * (plan.tile_samples - 1) + 1);
    contracts::progress("making the layers' shapes");
    KitWeightRows weights(world);
    // A reference into weights, which therefore has to outlive its uses below.
    const std::vector<std::string>& layers = weights.names();
    // Filled by position, so the values must follow the order of KitSummary's fields. The file
    // count stays 0 until the manifest is complete.
    KitSummary summary{"unity", plan.tiles_x * (plan.tile_samples - 1) + 1, plan.tiles_z * (plan.tile_samples - 1) + 1,
                       plan.tiles_x, plan.tiles_z, plan.tile_samples, layers.size(), 0, grid.lowest_m(),
                       grid.highest_m()};

    const std::int64_t side = plan.tile_samples;
    const std::int64_t texels = plan.alphamap_resolution;
    const std::size_t splat_count = (layers.size() + LAYERS_PER_SPLAT - 1) / LAYERS_PER_SPLAT;
    JsonArray files;
    JsonArray positions;
    // Takes the first sample's position in the package's frame, z southward, and negates z for the
    // engine's. The first sample and rows_run together fix the orientation: height files start at
    // the southwest and run north, splat maps start at the northwest and run south.
    const auto add_file = [&](const std::string& name, const char* role, const UnityTile& tile, std::int64_t pixels,
                              double first_x_m, double first_z_m, const char* rows_run, Json layer_list) {
        JsonObject file{{"path", name},
                        {"role", role},
                        {"tile", integer_pair(tile.x, tile.z)},
                        {"pixels", integer_pair(pixels, pixels)},
                        {"pixel", std::string(role) == "heightmap" ? "raw16le" : "rgba8"},
                        {"first_sample_package_m", number_pair(first_x_m, first_z_m)},
                        {"first_sample_engine_m", number_pair(first_x_m, -first_z_m)},
                        {"rows_run", rows_run},
                        {"layers", std::move(layer_list)}};
        files.emplace_back(std::move(file));
    };

    // A row of tiles at a time, all its files together: the heights, then the splat maps as
    // the world's weight bands come from north to south.
    std::vector<std::uint8_t> splat_row(static_cast<std::size_t>(texels) * 4);
    // One row pointer per layer; it is null for rows south of the world, which weights.weight
    // reads as fully `outside`.
    std::vector<const std::uint8_t*> north(layers.size()), south(layers.size());
    std::vector<int> corner_sums(layers.size());
    // One row of texels for one tile, a texel's layers side by side. Rounding needs all the layers
    // of a texel at once, while a splat map takes four, so the weights are finished here before
    // they are dealt out to the maps.
    std::vector<std::uint8_t> texel(static_cast<std::size_t>(texels) * layers.size());
    std::size_t done = 0;
    for (std::size_t first = 0; first < tiles.size(); first += static_cast<std::size_t>(plan.tiles_x)) {
        const std::int64_t north_row = tiles[first].north_row;
        // Inclusive, and also the north_row of the next row of tiles, since the two share that
        // edge.
        const std::int64_t south_row = north_row + side - 1;
        // A flat list: tile tx's map k is at tx * splat_count + k. The files of a whole row of
        // tiles are held together because one landscape row supplies a strip to every tile in it;
        // 16 tiles with two maps each make 48 files.
        std::vector<std::unique_ptr<StagedSplat>> maps;  // [tile x][splat]
        std::vector<std::unique_ptr<StagedRaw>> raws;    // [tile x]
        for (std::int64_t tx = 0; tx < plan.tiles_x; ++tx) {
            const UnityTile& tile = tiles[first + static_cast<std::size_t>(tx)];
            const std::string raw = stem + tile.suffix + ".raw";
            raws.push_back(std::make_unique<StagedRaw>(stage, raw));
            add_file(raw, "heightmap", tile, side, static_cast<double>(tile.first_column) * spacing,
                     static_cast<double>(south_row) * spacing, "north", nullptr);
            // The southwest corner at the height of sample 0, the same point as in the table of
            // IMPORT.md.
            positions.emplace_back(JsonObject{
                {"tile", integer_pair(tile.x, tile.z)},
                {"position_m", JsonArray{Json(static_cast<double>(tile.first_column) * spacing), Json(grid.lowest_m()),
                                         Json(-(static_cast<double>(south_row) * spacing))}}});
            for (std::size_t k = 0; k < splat_count; ++k) {
                const std::string name = stem + "_splat" + std::to_string(k) + tile.suffix + ".png";
                maps.push_back(std::make_unique<StagedSplat>(stage, name, texels));
                JsonArray in_map;  // R, G, B, A; null for a channel no layer uses
                for (std::size_t c = 0; c < LAYERS_PER_SPLAT; ++c) {
                    const std::size_t layer = k * LAYERS_PER_SPLAT + c;
                    in_map.push_back(layer < layers.size() ? Json(layers[layer]) : Json(nullptr));
                }
                // A texel's centre is half a cell in from the tile's northwest vertex: column 512
                // at 2 m spacing puts the first one at x = 1025 m.
                add_file(name, "splatmap", tile, texels, (static_cast<double>(tile.first_column) + 0.5) * spacing,
                         (static_cast<double>(north_row) + 0.5) * spacing, "south", std::move(in_map));
            }
        }
        // The heights from the tiles' south edge, as Unity reads them; any world row can be
        // made at any time.
        for (std::int64_t r = 0; r < side; ++r) {
            contracts::check_interrupt();
            contracts::progress("writing tile row", static_cast<std::size_t>(r + 1), static_cast<std::size_t>(side));
            // File row r is landscape row south_row - r. The pointer lasts until the next call, so
            // every tile in the row copies its strip before r advances. The last strip ends
            // exactly at the buffer's end, and neighbouring strips overlap by the one shared
            // sample.
            const std::uint16_t* samples_row = samples.row(south_row - r);
            for (std::int64_t tx = 0; tx < plan.tiles_x; ++tx)
                put_little_endian(raws[static_cast<std::size_t>(tx)]->out, samples_row + plan.tile_origin(tx), side);
        }
        // The heights are complete at this point, so their files are finished before the weights
        // begin. The counter runs on across the rows of tiles, to the total number of tiles.
        for (auto& raw : raws) {
            contracts::progress("writing tile", ++done, tiles.size());
            raw->finish();
        }
        // Texel row b lies between landscape rows north_row + b and the row south of it.
        for (std::int64_t b = 0; b < texels; ++b) {
            contracts::check_interrupt();
            for (std::size_t l = 0; l < layers.size(); ++l) north[l] = weights.row(l, north_row + b);
            // Fetched after the north rows, keeping the requests southward. If this row starts a
            // new band, the north pointers still hold, because the previous band is kept. The last
            // texel row reads south_row, where the next row of tiles begins, so no request goes
            // back more than a row.
            for (std::size_t l = 0; l < layers.size(); ++l) south[l] = weights.row(l, north_row + b + 1);
            for (std::int64_t tx = 0; tx < plan.tiles_x; ++tx) {
                const std::int64_t x0 = plan.tile_origin(tx);
                for (std::int64_t a = 0; a < texels; ++a) {
                    const std::int64_t x = x0 + a;
                    // Cells on the world's edge mix land and padding. If one layer weighs 255 at
                    // both vertices of the last world column, the texel east of it sums to 510 for
                    // that layer and 510 for `outside`, which round to 128 and 127. The column x +
                    // 1 stays within the tile, whose last vertex is at x0 + texels.
                    for (std::size_t l = 0; l < layers.size(); ++l)
                        corner_sums[l] = weights.weight(north[l], l, x) + weights.weight(north[l], l, x + 1) +
                                         weights.weight(south[l], l, x) + weights.weight(south[l], l, x + 1);
                    // Throws if the sums cannot be brought to 255, which stops the kit before it
                    // is published.
                    texel_weights(corner_sums.data(), layers.size(), texel.data() + a * layers.size());
                }
                for (std::size_t k = 0; k < splat_count; ++k) {
                    for (std::int64_t a = 0; a < texels; ++a)
                        for (std::size_t c = 0; c < LAYERS_PER_SPLAT; ++c) {
                            // With 6 layers, map 1 takes layers 4 and 5 in R and G, and its B and
                            // A are written as 0. The buffer is reused for each map, so unused
                            // channels must be cleared rather than skipped.
                            const std::size_t layer = k * LAYERS_PER_SPLAT + c;
                            splat_row[static_cast<std::size_t>(a) * 4 + c] =
                                layer < layers.size() ? texel[static_cast<std::size_t>(a) * layers.size() + layer] : 0;
                        }
                    // Called once per texel row, so a map receives exactly the number of rows it
                    // was created with, north first.
                    maps[static_cast<std::size_t>(tx) * splat_count + k]->png.write_row(splat_row.data());
                }
            }
        }
        // Finished before the next row of tiles replaces the list, which keeps the open files to
        // one row of tiles.
        for (auto& map : maps) map->finish();
    }

    // The position and file lists are moved in, so from here on they must be read through the
    // manifest. A level world records an internal step of 0 beside a terrain height of 1 m.
    JsonObject manifest{
        {"kit", "unity"},
        {"kit_version", 1},
        {"generator", "veldrane-export " + std::string(compiler::COMPILER_VERSION)},
        {"world", world_member(world)},
        {"frames",
         JsonObject{{"package", "x east, y up, z south; metres; right-handed; origin at world grid vertex (0, 0), the "
                                "world's northwest corner"},
                    {"engine", "Unity: X east, Y up, Z north; metres; left-handed"},
                    {"engine_from_package", "X = x, Y = y, Z = -z"}}},
        {"height_mapping", height_mapping(grid.lowest_m(), grid.highest_m())},
        {"terrain",
         JsonObject{{"tile_samples", plan.tile_samples},
                    {"tiles", integer_pair(plan.tiles_x, plan.tiles_z)},
                    {"tiles_share_edge_samples", true},
                    {"tile_name", stem + "_<X>_<Z>.raw, X east and Z north from the southwest tile"},
                    {"raw", "16-bit unsigned, little-endian (byte order Windows), no header, first row south"},
                    {"alphamap_resolution", plan.alphamap_resolution},
                    {"alphamap_rule", "texel-centred; each layer the mean of its four corner vertices' weights, "
                                      "rounded to a sum of 255 (largest remainders, earlier layer first on a tie)"},
                    {"internal_height_bits", 15},
                    {"internal_step_m", range / 32766.0}}},
        {"engine_settings",
         JsonObject{{"terrain_width_m", static_cast<double>(side - 1) * spacing},
                    {"terrain_length_m", static_cast<double>(side - 1) * spacing},
                    {"terrain_height_m", terrain_height_m},
                    {"heightmap_resolution", plan.tile_samples},
                    {"control_texture_resolution", plan.alphamap_resolution},
                    {"positions", std::move(positions)}}},
        {"padding", padding_member(grid.points_x(), grid.points_z(), summary.landscape_x, summary.landscape_z)},
        {"layers", text_list(layers)},
        {"files", std::move(files)}};
    write_manifest(stage, manifest, "unity");
    write_stage_text(stage, "IMPORT.md", import_text(world, plan, stem, layers, tiles, terrain_height_m));
    // The list covers height files and splat maps; the 2 adds import.json and IMPORT.md. One tile
    // with two splat maps gives 3 + 2 = 5.
    summary.files = manifest.at("files").as_array().size() + 2;
    contracts::progress("flushing the kit to disk");
    // Must follow the last write to the stage. An exception earlier in the function skips it.
    stage.publish();
    return summary;
}

// Reads nothing but the summary, so it serves either engine's kit; the sample counts it prints
// include the padding.
std::string kit_line(const std::filesystem::path& output, const KitSummary& summary) {
    return "Wrote " + output.string() + " (" + summary.engine + " kit, " + std::to_string(summary.landscape_x) + " x " +
           std::to_string(summary.landscape_z) + " samples in " + std::to_string(summary.tiles_x) + " x " +
           std::to_string(summary.tiles_z) + " tiles of " + std::to_string(summary.tile_samples) + ", " +
           std::to_string(summary.layers) + " weight layers, " + std::to_string(summary.files) +
           " files; sample 0 is " + number_text(summary.lowest_m) + " m, 65535 is " + number_text(summary.highest_m) +
           " m).";
}

}  // namespace veldrane::exporter
