// The folder is written in three passes over the world rows, each streaming its files: the
// heights, the derived rasters, then the weights band by band into every weight map and pack
// at once. Beside the package's heights it holds a band of raw coverages and weights.
#include "export/layers/layers_folder.hpp"

#include <memory>
#include <vector>

#include "compiler/staging.hpp"
#include "contracts/files.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/progress.hpp"
#include "export/layers/manifest.hpp"
#include "export/layers/weights.hpp"
#include "export/output_file.hpp"
#include "export/raster/derived_rasters.hpp"
#include "export/raster/heightmap.hpp"
#include "export/raster/png_writer.hpp"

namespace veldrane::exporter {

namespace fs = std::filesystem;

namespace {

// A file of the stage with its PNG encoder.
struct StagedPng {
    StagedPng(const compiler::StagingDirectory& stage, const std::string& relative, std::int64_t width,
              std::int64_t height, PngPixels pixels, std::string description)
        : file(stage, relative), png(file, width, height, pixels, {{"Description", std::move(description)}}) {}
    void finish() {
        png.finish();
        file.finish();
    }
    OutputFile file;
    PngWriter png;
};

// Weight maps and packs, band by band; returns each layer's areas.
LayerAreas write_weights(const LayerWeights& weights, const compiler::StagingDirectory& stage) {
    const std::vector<Layer>& layers = weights.layers();
    const std::int64_t width = weights.points_x(), height = weights.points_z();
    std::vector<std::unique_ptr<StagedPng>> maps, packs;
    for (const Layer& layer : layers)
        maps.push_back(std::make_unique<StagedPng>(stage, layer_file(layer), width, height, PngPixels::gray8,
                                                   "Weight of layer " + layer.name +
                                                       ": its share of each grid vertex's cell, 0 to 255; the "
                                                       "weights of all layers sum to 255."));
    const std::size_t pack_count = (layers.size() + PACK_CHANNELS - 1) / PACK_CHANNELS;
    for (std::size_t pack = 0; pack < pack_count; ++pack)
        packs.push_back(std::make_unique<StagedPng>(stage, pack_file(pack), width, height, PngPixels::rgba8,
                                                    "Weights of four layers in r, g, b, a (layers.json names them), "
                                                    "not premultiplied."));

    const auto columns = static_cast<std::size_t>(width);
    LayerAreas areas{std::vector<double>(layers.size(), 0.0), std::vector<double>(layers.size(), 0.0)};
    std::vector<std::uint8_t> rgba(columns * PACK_CHANNELS);
    const std::vector<std::uint8_t> no_layer(columns, 0);  // the channels the last pack has no layer for
    WeightBand band;
    for (std::int64_t index = 0; index < weights.band_count(); ++index) {
        contracts::check_interrupt();
        contracts::progress("writing layer weights, band", static_cast<std::size_t>(index + 1),
                            static_cast<std::size_t>(weights.band_count()));
        weights.band(index, band);
        for (std::size_t layer = 0; layer < layers.size(); ++layer) {
            areas.covered_m2[layer] += band.area_m2[layer];
            areas.shape_m2[layer] += band.shape_area_m2[layer];
        }
        for (std::int64_t row = 0; row < band.rows; ++row) {
            const std::size_t offset = static_cast<std::size_t>(row) * columns;
            for (std::size_t layer = 0; layer < layers.size(); ++layer)
                maps[layer]->png.write_row(band.weights[layer].data() + offset);
            for (std::size_t pack = 0; pack < pack_count; ++pack) {
                const std::uint8_t* channel[PACK_CHANNELS];
                for (std::size_t c = 0; c < PACK_CHANNELS; ++c) {
                    const std::size_t layer = pack * PACK_CHANNELS + c;
                    channel[c] = layer < layers.size() ? band.weights[layer].data() + offset : no_layer.data();
                }
                for (std::size_t x = 0; x < columns; ++x) {
                    std::uint8_t* pixel = rgba.data() + x * PACK_CHANNELS;
                    pixel[0] = channel[0][x];
                    pixel[1] = channel[1][x];
                    pixel[2] = channel[2][x];
                    pixel[3] = channel[3][x];
                }
                packs[pack]->png.write_row(rgba.data());
            }
        }
    }
    for (auto& map : maps) map->finish();
    for (auto& pack : packs) pack->finish();
    return areas;
}

}  // namespace

LayersSummary write_layers(const World& world, const fs::path& output) {
    const WorldGrid& grid = world.grid;
    compiler::StagingDirectory stage(output);

    {
        contracts::progress("writing heights.tif");
        OutputFile heights(stage, "heights.tif");
        write_heights_tiff(grid, heights, heights_tiff_layout(grid));
        heights.finish();
    }
    write_derived_rasters(world, stage);

    contracts::progress("making the layers' shapes");
    const LayerWeights weights(world);
    const LayerAreas areas = write_weights(weights, stage);

    const contracts::Json manifest =
        layers_manifest(world.name, grid.points_x(), grid.points_z(), grid.spacing_m(), weights.layers(), areas);
    {
        OutputFile file(stage, "layers.json");
        file.write(contracts::json_bytes(manifest));
        file.finish();
    }
    contracts::progress("flushing the folder to disk");
    stage.publish();

    LayersSummary summary{grid.points_x(), grid.points_z(), grid.spacing_m(), weights.layers().size(), 0, 0};
    summary.packs = (summary.layers + PACK_CHANNELS - 1) / PACK_CHANNELS;
    summary.files = 6 + summary.layers + summary.packs;  // heights, four derived rasters, the manifest
    return summary;
}

std::string layers_line(const fs::path& output, const LayersSummary& summary) {
    return "Wrote " + output.string() + " (layers, " + std::to_string(summary.points_x) + " x " +
           std::to_string(summary.points_z) + " vertices at spacing " + contracts::float_text(summary.spacing_m) +
           " m; " + std::to_string(summary.layers) + " layers in " + std::to_string(summary.packs) + " splat packs, " +
           std::to_string(summary.files) + " files).";
}

}  // namespace veldrane::exporter
