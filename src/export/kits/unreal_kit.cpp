// The Unreal kit: a World Partition landscape of Epic's recommended size, tiled along its
// components into 16-bit PNG heightmaps and 8-bit PNG weight maps, one a layer.
//
// Heights: sample v lies at Z = location Z + (v - 32768) x scale Z / 128 cm, the landscape's
// own rule. Scale Z = range_cm x 128 / 65535 spreads the 65535 steps over the world's range
// exactly, and location Z = lowest_cm + 256 x scale Z puts 0 on the lowest height and 65535
// on the highest. Epic's rule of thumb, range in metres x 100 / 512, is this scale rounded to
// 65536 steps: it would leave the highest point short by one step.
#include <algorithm>
#include <memory>
#include <vector>

#include "compiler/compile_world.hpp"
#include "compiler/staging.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/progress.hpp"
#include "export/kits/kit_document.hpp"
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

// The placement that makes Unreal's landscape rule give back the world's heights. write_unreal_kit
// works it out once and hands the same values to the manifest and to import_text, so the two
// agree.
struct UnrealNumbers {
    // Doubles as the landscape's X and Y scale, since a landscape quad is 1 cm wide at scale 1:
    // vertices 2 m apart need a scale of 200.
    double spacing_cm = 0.0;
    double scale_z = 0.0;
    // The height of sample value 32768, where the rule's offset is zero, and not that of the
    // lowest ground.
    double location_z_cm = 0.0;
};

// For ground from 10 m to 138 m the range is 12800 cm, so scale Z is about 25.0004 and location Z
// about 7400.1. Value 0 then stands at 7400.1 - 256 x 25.0004 = 1000 cm and value 65535 at 13800
// cm.
UnrealNumbers unreal_numbers(const WorldGrid& grid) {
    UnrealNumbers numbers;
    numbers.spacing_cm = grid.spacing_m() * 100.0;
    const double range_cm = (grid.highest_m() - grid.lowest_m()) * 100.0;
    // A level world has every sample 0: any scale puts it at the height; keep Unreal's default.
    numbers.scale_z = range_cm > 0.0 ? range_cm * 128.0 / 65535.0 : 100.0;
    // 256 is 32768 / 128, the distance of value 0 below the location in units of scale Z, so
    // scale_z has to be set first. The level case fits too: ground at 5 m gets 500 + 25600 =
    // 26100, and value 0 comes out at 500 cm.
    numbers.location_z_cm = grid.lowest_m() * 100.0 + 256.0 * numbers.scale_z;
    return numbers;
}

// The import finds a tile's neighbours by this ending, so callers put it last, straight before
// ".png" and after any layer name. Tile (1, 0) gives "_x1_y0".
std::string tile_suffix(std::int64_t x, std::int64_t y) { return "_x" + std::to_string(x) + "_y" + std::to_string(y); }

// Builds the text of IMPORT.md from the plan and numbers that also fill the manifest; it writes no
// file itself. `stem` and `layers` must be the ones the PNGs were named with, as the steps quote
// file names built from them. `layers` must not be empty, because step 5 takes its first entry as
// the example.
std::string import_text(const World& world, const UnrealPlan& plan, const UnrealNumbers& numbers,
                        const std::string& stem, const std::vector<std::string>& layers) {
    const WorldGrid& grid = world.grid;
    const UnrealLandscape& land = plan.landscape;
    const std::string n = std::to_string(land.resolution);
    const std::string c = std::to_string(land.components);
    const std::string spacing = number_text(grid.spacing_m());
    // In metres, unlike range_cm in unreal_numbers. Divided by 65535 it gives the height of one
    // step: a range of 128 m makes steps of about 2 mm, and a level world gives 0.
    const double range = grid.highest_m() - grid.lowest_m();
    std::string text;
    text += "# " + world.name + ": an Unreal Engine 5 landscape\n\n";
    text += "This folder is a terrain ready for Unreal Engine 5's Landscape tool in a World Partition level. Every "
            "vertex of the terrain is one sample of the heightmaps here: nothing is resampled, so follow the numbers "
            "below exactly. `import.json` holds the same numbers for tools.\n\n";
    text += "## The terrain\n\n";
    // The extents count the gaps between vertices, one fewer than the vertices: 1001 points 2 m
    // apart span 2000 m.
    text += "- " + std::to_string(grid.points_x()) + " by " + std::to_string(grid.points_z()) + " vertices, " +
            spacing + " m apart: " + number_text(static_cast<double>(grid.points_x() - 1) * grid.spacing_m()) +
            " m east to west by " + number_text(static_cast<double>(grid.points_z() - 1) * grid.spacing_m()) +
            " m north to south.\n";
    text += "- Heights from " + number_text(grid.lowest_m()) + " m to " + number_text(grid.highest_m()) +
            " m. Heightmap value 0 is the lowest height and 65535 the highest; one step is " +
            number_text(range / 65535.0) + " m, and every vertex is within half a step of its height.\n";
    text += "- The landscape is " + n + " by " + n + " vertices, Epic's recommended size " + n + " x " + n + " (" +
            std::to_string(land.section_quads) + "x" + std::to_string(land.section_quads) + " quads a section, " +
            "2x2 sections a component, " + c + " x " + c + " components). ";
    if (plan.padding_columns > 0 || plan.padding_rows > 0) {
        // Columns and rows count from 0, so the first one outside the world has the number of
        // points as its index. With 1000 points in a landscape of 1009, columns 1000 to 1008 are
        // padding.
        text += "The world fills its northwest corner; columns " + std::to_string(grid.points_x()) + " to " +
                std::to_string(land.resolution - 1) + " (east) and rows " + std::to_string(grid.points_z()) + " to " +
                std::to_string(land.resolution - 1) +
                " (south) are outside it: they repeat the world's edge heights, and the weight layer `outside` covers "
                "them.\n";
    } else {
        text += "The world fills it exactly.\n";
    }
    text += "- " + std::to_string(plan.tiles) + " x " + std::to_string(plan.tiles) + " tiles of " +
            std::to_string(plan.tile_samples) + " x " + std::to_string(plan.tile_samples) + " pixels: `" + stem +
            "_x<X>_y<Y>.png` (16-bit grayscale heights), `" + stem +
            "_<layer>_x<X>_y<Y>.png` (8-bit grayscale weights, one file a layer). `_x0_y0` is the northwest tile, X "
            "counts east and Y south. Neighbouring tiles share their edge: the last column of `_x0_y0` is the first "
            "column of `_x1_y0`, and so for rows.\n";
    text += "- Weight layers, in order: ";
    // The separator carries the opening backtick of the next name, so the list needs no special
    // case at its end.
    for (std::size_t i = 0; i < layers.size(); ++i) text += (i ? ", `" : "`") + layers[i] + "`";
    text += ". At every vertex the layers' weights sum to 255.\n\n";

    text += "## Steps\n\n";
    text += "1. Open a level with World Partition (File > New Level > Open World or Empty Open World), or your own "
            "World Partition level.\n";
    text += "2. Make a landscape material whose Landscape Layer Blend node has one layer for each weight layer, "
            "named exactly as above (";
    for (std::size_t i = 0; i < layers.size(); ++i) text += (i ? ", " : "") + layers[i];
    text += "), each blended by weight. Give `outside` a plain material: it only covers ground beyond the world.\n";
    text += "3. Select Landscape Mode, the Manage tab, then New, and choose **Import from File**.\n";
    text += "4. **Heightmap File**: choose `" + stem + "_x0_y0.png` in this folder. Unreal finds the other tiles by "
            "their `_x<X>_y<Y>` names; leave any option to flip the tiles' Y coordinate off.\n";
    text += "5. **Material**: the material of step 2. Under **Layers**, give each layer its weight map, the `_x0_y0` "
            "file of its name (`" + stem + "_" + layers.front() + "_x0_y0.png`, ...).\n";
    // X and Y are 0 because the world's northwest vertex is the origin of both frames, and only Z
    // needs an offset. Both horizontal scales are the one grid spacing; a different value in
    // either would stretch the world along that axis.
    text += "6. **Location**: X `0`, Y `0`, Z `" + number_text(numbers.location_z_cm) + "`. **Rotation**: `0`, `0`, "
            "`0`. **Scale**: X `" + number_text(numbers.spacing_cm) + "`, Y `" + number_text(numbers.spacing_cm) +
            "`, Z `" + number_text(numbers.scale_z) + "`.\n";
    // These three settings together fix the landscape's resolution, which is why the reader is
    // told to check the overall figure against the plan's before importing.
    text += "7. **Section Size**: `" + std::to_string(land.section_quads) + "x" + std::to_string(land.section_quads) +
            " Quads`. **Sections Per Component**: `2x2 Sections`. **Number of Components**: `" + c + "` by `" + c +
            "`. **Overall Resolution** must then read " + n + " x " + n +
            ". If Unreal offers another resolution, type these back: never let it resample or fit the data.\n";
    text += "8. **World Partition Grid Size**: `" + std::to_string(plan.tile_components) +
            "` (components), so that each tile is one streamed cell.\n";
    text += "9. Click **Import**.\n\n";

    text += "## Checking it\n\n";
    text += "- The world's northwest corner is at X 0, Y 0; its southeast vertex at X " +
            number_text(static_cast<double>(grid.points_x() - 1) * numbers.spacing_cm) + ", Y " +
            number_text(static_cast<double>(grid.points_z() - 1) * numbers.spacing_cm) + " (cm).\n";
    // Repeats the rule with this world's own numbers, so that a reader can check a single vertex
    // by hand against its pixel value.
    text += "- A vertex of heightmap value v stands at Z = " + number_text(numbers.location_z_cm) + " + (v - 32768) x " +
            number_text(numbers.scale_z) + " / 128 cm: value 0 at " + number_text(grid.lowest_m() * 100.0) +
            " cm, 65535 at " + number_text(grid.highest_m() * 100.0) + " cm. The Z scale is the range in cm x 128 / "
            "65535; Epic's rule of thumb, range in metres x 100 / 512, is 65536/65535 of it.\n\n";

    text += "## Frames\n\n";
    text += "The world package's frame is x east, y up, z south in metres, origin at the world's northwest vertex. "
            "Unreal's is X forward, Y right, Z up in centimetres, left-handed; this kit maps X = 100 x, Y = 100 z, "
            "Z = 100 y: X east, Y south, Z up. Exchanging two axes turns the right-handed frame into Unreal's "
            "left-handed one, so nothing is mirrored: north is -Y.\n\n";
    // The inverse of the mapping given under Frames, with Y and Z exchanged back and centimetres
    // divided by 100. If the axes of the kit change, this phrase, the text above and the
    // manifest's "frames" have to change together.
    text += scenery_section(world, "package (x, y, z) = (X / 100, Z / 100, Y / 100) for an Unreal point (X, Y, Z) "
                                   "in centimetres,");
    return text;
}

// A PNG of the stage, written a row at a time.
struct StagedPng {
    // `png` is built on `file`, and members are constructed in the order of their declaration, so
    // `file` must stay declared before `png`.
    StagedPng(const compiler::StagingDirectory& stage, const std::string& relative, std::int64_t side, PngPixels pixels)
        : file(stage, relative), png(file, side, side, pixels) {}
    // The PNG has to be ended while its file is still open, so the order of these two calls
    // matters.
    void finish() {
        png.finish();
        file.finish();
    }
    OutputFile file;
    PngWriter png;
};

}  // namespace

// Writes the whole kit into a staging directory and publishes it as the last step; an exception on
// the way, such as from an interrupt, leaves the function before publish is reached. Heights and
// weights are streamed a row at a time, so memory for pixels doesn't grow with the number of tile
// rows.
KitSummary write_unreal_kit(const World& world, const std::filesystem::path& output) {
    const WorldGrid& grid = world.grid;
    // The landscape can be larger than the grid. From here on, rows and columns are counted in the
    // landscape, with the world in its northwest corner, so the same index means the same vertex
    // for both.
    const UnrealPlan plan = unreal_plan(grid.points_x(), grid.points_z());
    const UnrealNumbers numbers = unreal_numbers(grid);
    const std::string stem = kit_file_stem(world.name, "terrain");

    compiler::StagingDirectory stage(output);
    // Given the landscape's resolution and not the grid's, because the tiles also read the padding
    // columns and rows.
    SampleRows samples(grid, plan.landscape.resolution);
    contracts::progress("making the layers' shapes");
    KitWeightRows weights(world);
    // The names set the order of the layers throughout: index i here is the index passed to
    // weights.row and weights.weight, the place of the PNG in `maps`, and the order listed in the
    // manifest and IMPORT.md.
    const std::vector<std::string>& layers = weights.names();
    // The 0 is the file count, which is filled in once the manifest has its list of files.
    KitSummary summary{"unreal", plan.landscape.resolution, plan.landscape.resolution, plan.tiles, plan.tiles,
                       plan.tile_samples, layers.size(), 0, grid.lowest_m(), grid.highest_m()};

    const std::int64_t side = plan.tile_samples;
    JsonArray files;
    // Adds the manifest entry for one PNG without touching the PNG itself. It is called as each
    // file is opened, so the list runs by tile row, then tile, with the heightmap before its
    // weight maps.
    const auto add_file = [&](const std::string& name, const char* role, std::int64_t tx, std::int64_t ty,
                              Json layer_list) {
        // The tile's northwest sample in the landscape. Neighbours share an edge, so with 505
        // samples a side the second tile starts at sample 504, not 505.
        const std::int64_t x0 = plan.tile_origin(tx), z0 = plan.tile_origin(ty);
        const double x_m = static_cast<double>(x0) * grid.spacing_m(), z_m = static_cast<double>(z0) * grid.spacing_m();
        // The position is given three times, as a grid index, in package metres and in engine
        // centimetres, all derived from x0 and z0. The pixel format follows from the role:
        // "heightmap" means 16 bits and any other role 8, which must match the PngPixels the
        // caller opens the file with.
        JsonObject file{{"path", name},
                        {"role", role},
                        {"tile", integer_pair(tx, ty)},
                        {"pixels", integer_pair(side, side)},
                        {"pixel", std::string(role) == "heightmap" ? "gray16" : "gray8"},
                        {"first_sample_grid", integer_pair(x0, z0)},
                        {"first_sample_package_m", number_pair(x_m, z_m)},
                        {"first_sample_engine_cm",
                         number_pair(static_cast<double>(x0) * numbers.spacing_cm,
                                     static_cast<double>(z0) * numbers.spacing_cm)},
                        {"rows_run", "south"},
                        {"layers", std::move(layer_list)}};
        files.emplace_back(std::move(file));
    };

    // A row of tiles at a time, all its files together, as the world's rows and its weight
    // bands come from north to south.
    std::vector<std::uint16_t> height_row(static_cast<std::size_t>(side));
    // Like height_row, one tile wide and reused: it is refilled before each write_row, so nothing
    // in it carries over from one tile or layer to the next.
    std::vector<std::uint8_t> weight_row(static_cast<std::size_t>(side));
    const std::size_t total = static_cast<std::size_t>(plan.tiles * plan.tiles);
    std::size_t done = 0;
    for (std::int64_t ty = 0; ty < plan.tiles; ++ty) {
        // The shared edge row is asked for twice running and the row numbers never step back: with
        // 505 samples a side, the first tile row reads rows 0 to 504 and the second 504 to 1008.
        const std::int64_t z0 = plan.tile_origin(ty);
        // A full row of tiles is open at once: 4 tiles with 6 layers make 28 PNGs. They are held
        // by pointer, so a growing vector doesn't move a writer away from the file it was built
        // on.
        std::vector<std::unique_ptr<StagedPng>> heights, maps;  // [tile x], [tile x][layer]
        for (std::int64_t tx = 0; tx < plan.tiles; ++tx) {
            const std::string name = stem + tile_suffix(tx, ty) + ".png";
            heights.push_back(std::make_unique<StagedPng>(stage, name, side, PngPixels::gray16));
            add_file(name, "heightmap", tx, ty, nullptr);
            // The push order here is what makes tile x layer count + layer the right index into
            // `maps` below: with 6 layers, layer 1 of tile 2 is entry 13.
            for (const std::string& layer : layers) {
                const std::string layer_name = stem + "_" + layer + tile_suffix(tx, ty) + ".png";
                maps.push_back(std::make_unique<StagedPng>(stage, layer_name, side, PngPixels::gray8));
                add_file(layer_name, "weightmap", tx, ty, text_list({layer}));
            }
        }
        for (std::int64_t r = 0; r < side; ++r) {
            // Checked on each pixel row, so that a stop doesn't have to wait for a whole row of
            // tiles.
            contracts::check_interrupt();
            // Counts rows written, with shared edge rows counted for both tile rows: 2 tile rows
            // of 505 samples give 1010 steps for 1009 landscape rows.
            contracts::progress("writing tile row", static_cast<std::size_t>(ty * side + r + 1),
                                static_cast<std::size_t>(plan.tiles * side));
            // One row across the whole landscape, fetched once and cut up among the tiles. The
            // last column copied for one tile is copied again as the first of the next.
            const std::uint16_t* samples_row = samples.row(z0 + r);
            for (std::int64_t tx = 0; tx < plan.tiles; ++tx) {
                const std::uint16_t* from = samples_row + plan.tile_origin(tx);
                std::copy(from, from + side, height_row.begin());
                heights[static_cast<std::size_t>(tx)]->png.write_row(height_row.data());
            }
            // Layers are the outer loop and tiles the inner, so that a layer's row is fetched once
            // and serves the full width.
            for (std::size_t layer = 0; layer < layers.size(); ++layer) {
                const std::uint8_t* row = weights.row(layer, z0 + r);
                for (std::int64_t tx = 0; tx < plan.tiles; ++tx) {
                    const std::int64_t x0 = plan.tile_origin(tx);
                    // Weights are looked up a column at a time through weight(), which gets the
                    // landscape column x0 + c, padding included. Unlike the heights, they aren't
                    // copied straight from `row`.
                    for (std::int64_t c = 0; c < side; ++c)
                        weight_row[static_cast<std::size_t>(c)] = weights.weight(row, layer, x0 + c);
                    maps[static_cast<std::size_t>(tx) * layers.size() + layer]->png.write_row(weight_row.data());
                }
            }
        }
        // Reached once the tile row has all its pixel rows. Finishing here, before the next tile
        // row opens its files, keeps the number of open PNGs to one row of tiles.
        for (std::int64_t tx = 0; tx < plan.tiles; ++tx) {
            contracts::progress("writing tile", ++done, total);
            heights[static_cast<std::size_t>(tx)]->finish();
            for (std::size_t layer = 0; layer < layers.size(); ++layer)
                maps[static_cast<std::size_t>(tx) * layers.size() + layer]->finish();
        }
    }

    const UnrealLandscape& land = plan.landscape;
    // Holds as data what IMPORT.md says in words, from the same plan and numbers. `files` is moved
    // into it, so the list must be read from the manifest afterwards.
    JsonObject manifest{
        {"kit", "unreal"},
        {"kit_version", 1},
        {"generator", "veldrane-export " + std::string(compiler::COMPILER_VERSION)},
        {"world", world_member(world)},
        {"frames",
         JsonObject{{"package", "x east, y up, z south; metres; right-handed; origin at world grid vertex (0, 0), the "
                                "world's northwest corner"},
                    {"engine", "Unreal: X east, Y south, Z up; centimetres; left-handed"},
                    {"engine_from_package", "X = 100 x, Y = 100 z, Z = 100 y"}}},
        {"height_mapping", height_mapping(grid.lowest_m(), grid.highest_m())},
        {"landscape",
         JsonObject{{"resolution", land.resolution},
                    {"section_size_quads", land.section_quads},
                    {"sections_per_component", "2x2"},
                    {"components", integer_pair(land.components, land.components)},
                    {"component_quads", land.component_quads()},
                    {"world_partition_grid_size", plan.tile_components},
                    {"tiles", integer_pair(plan.tiles, plan.tiles)},
                    {"tile_samples", plan.tile_samples},
                    {"tiles_share_edge_samples", true},
                    {"tile_name", stem + "_x<X>_y<Y>.png, X east and Y south from the northwest tile _x0_y0"}}},
        {"engine_settings",
         JsonObject{{"location_cm", JsonArray{Json(0.0), Json(0.0), Json(numbers.location_z_cm)}},
                    {"rotation_deg", JsonArray{Json(0.0), Json(0.0), Json(0.0)}},
                    {"scale", JsonArray{Json(numbers.spacing_cm), Json(numbers.spacing_cm), Json(numbers.scale_z)}},
                    {"height_rule", "Z_cm = location Z + (value - 32768) * scale Z / 128"}}},
        {"padding", padding_member(grid.points_x(), grid.points_z(), land.resolution, land.resolution)},
        {"layers", text_list(layers)},
        {"files", std::move(files)}};
    write_manifest(stage, manifest, "unreal");
    write_stage_text(stage, "IMPORT.md", import_text(world, plan, numbers, stem, layers));
    // The 2 are the manifest and IMPORT.md, which aren't in the list. Two by two tiles with 6
    // layers make 4 x 7 + 2 = 30 files.
    summary.files = manifest.at("files").as_array().size() + 2;
    contracts::progress("flushing the kit to disk");
    // Must come after the last write to the stage, and after the PNGs of the final tile row have
    // been finished.
    stage.publish();
    return summary;
}

}  // namespace veldrane::exporter
