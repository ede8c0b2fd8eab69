// A band is computed layer by layer into raw coverages (fractions of each pixel's cell, the
// cell clipped to the world: half a cell on the world's edges, a quarter at its corners), then
// pixel by pixel into shares and weights.
#include "export/layers/weights.hpp"

#include <algorithm>

#include "contracts/interrupt.hpp"
#include "export/layers/coverage.hpp"
#include "export/layers/shares.hpp"
#include "export/layers/water_coverage.hpp"

namespace veldrane::exporter {

struct LayerWeights::Coverages {
    std::vector<std::unique_ptr<AreaCoverage>> shapes;  // per layer but base; null for water
    std::unique_ptr<WaterCoverage> water;
    std::size_t water_layer = 0;
    mutable std::vector<double> raw;  // layers but base, band rows x points_x each
};

namespace {

// The part of pixel `index`'s cell inside the world, along one axis of `points` vertices.
double cell_extent(std::int64_t index, std::int64_t points) { return index == 0 || index == points - 1 ? 0.5 : 1.0; }

}  // namespace

LayerWeights::LayerWeights(const World& world)
    : grid_{world.grid.points_x(), world.grid.points_z(), world.grid.spacing_m()},
      layers_(world_layers(world)),
      coverages_(std::make_unique<Coverages>()) {
    for (std::size_t i = 0; i + 1 < layers_.size(); ++i) {
        contracts::check_interrupt();
        const Layer& layer = layers_[i];
        if (layer.role == LayerRole::water) {
            coverages_->water = std::make_unique<WaterCoverage>(world);
            coverages_->water_layer = i;
            coverages_->shapes.push_back(nullptr);
            continue;
        }
        coverages_->shapes.push_back(std::make_unique<AreaCoverage>(layer_rings(layer.outlines, layer.lines, grid_, layer.name),
                                                                    grid_.points_x, grid_.points_z, WEIGHT_BAND_ROWS));
    }
}

LayerWeights::~LayerWeights() = default;

void LayerWeights::band(std::int64_t index, WeightBand& band) const {
    const std::size_t count = layers_.size(), covered = count - 1;
    const std::int64_t width = grid_.points_x;
    band.first_row = index * WEIGHT_BAND_ROWS;
    band.rows = std::min(WEIGHT_BAND_ROWS, grid_.points_z - band.first_row);
    const auto pixels = static_cast<std::size_t>(band.rows * width);
    band.weights.resize(count);
    for (std::vector<std::uint8_t>& weights : band.weights) weights.assign(pixels, 0);
    band.area_m2.assign(count, 0.0);
    band.shape_area_m2.assign(count, 0.0);

    // Raw coverages of the layers that reach into the band; the others cover none of it and
    // are left out of every pixel's sharing (a layer of share 0 gets weight 0 either way).
    std::vector<double>& raw = coverages_->raw;
    raw.resize(covered * pixels);
    std::vector<std::size_t> present;
    for (std::size_t layer = 0; layer < covered; ++layer) {
        double* out = raw.data() + layer * pixels;
        if (layer == coverages_->water_layer && coverages_->water) {
            if (coverages_->water->empty()) continue;
            coverages_->water->band_area(band.first_row, band.rows, out);
        } else if (coverages_->shapes[layer]->band_has_edges(index)) {
            coverages_->shapes[layer]->band_area(index, out);
        } else {
            continue;
        }
        present.push_back(layer);
        // The coverages are areas in pixel units as yet: their sum is the shape's area.
        double area = 0.0;
        for (std::size_t pixel = 0; pixel < pixels; ++pixel) area += out[pixel];
        band.shape_area_m2[layer] = area * grid_.spacing_m * grid_.spacing_m;
        // Areas to fractions of the cells inside the world: only the world's edges have
        // smaller cells.
        for (std::int64_t row = 0; row < band.rows; ++row) {
            double* line = out + row * width;
            if (const std::int64_t z = band.first_row + row; z == 0 || z == grid_.points_z - 1) {
                for (std::int64_t x = 0; x < width; ++x) line[x] /= 0.5;
            }
            line[0] /= 0.5;
            line[width - 1] /= 0.5;
        }
    }

    const double spacing_squared = grid_.spacing_m * grid_.spacing_m;
    const std::size_t taking = present.size() + 1;  // with base
    std::vector<double> coverage(present.size()), shares(taking);
    std::vector<std::uint8_t> weights(taking);
    std::uint8_t* base = band.weights[covered].data();
    double base_whole_m2 = 0.0, band_m2 = 0.0;
    for (std::int64_t row = 0; row < band.rows; ++row) {
        const double z_extent = cell_extent(band.first_row + row, grid_.points_z);
        band_m2 += z_extent * static_cast<double>(width - 1) * spacing_squared;
        for (std::int64_t x = 0; x < width; ++x) {
            const auto pixel = static_cast<std::size_t>(row * width + x);
            const double cell_m2 = z_extent * cell_extent(x, width) * spacing_squared;
            bool outside = true;
            for (std::size_t k = 0; k < present.size(); ++k) {
                coverage[k] = raw[present[k] * pixels + pixel];
                outside = outside && coverage[k] < COVERAGE_SNAP;
            }
            // Most cells are wholly one layer's, and most of those base's.
            if (outside) {
                base[pixel] = 255;
                base_whole_m2 += cell_m2;
                continue;
            }
            prioritised_shares(coverage.data(), taking, shares.data());
            const auto whole = std::find(shares.begin(), shares.end(), 1.0);
            if (whole != shares.end()) {
                const auto k = static_cast<std::size_t>(whole - shares.begin());
                const std::size_t layer = k < present.size() ? present[k] : covered;
                band.weights[layer][pixel] = 255;
                band.area_m2[layer] += cell_m2;
                continue;
            }
            round_weights(shares.data(), taking, weights.data());
            for (std::size_t k = 0; k < taking; ++k) {
                const std::size_t layer = k < present.size() ? present[k] : covered;
                band.weights[layer][pixel] = weights[k];
                band.area_m2[layer] += shares[k] * cell_m2;
            }
        }
    }
    band.area_m2[covered] += base_whole_m2;
    band.shape_area_m2[covered] = band_m2;
}

std::vector<std::vector<std::uint8_t>> weight_grids(const LayerWeights& weights) {
    const auto pixels = static_cast<std::size_t>(weights.points_x() * weights.points_z());
    std::vector<std::vector<std::uint8_t>> grids(weights.layers().size(), std::vector<std::uint8_t>(pixels));
    WeightBand band;
    for (std::int64_t index = 0; index < weights.band_count(); ++index) {
        contracts::check_interrupt();
        weights.band(index, band);
        const auto offset = static_cast<std::size_t>(band.first_row * weights.points_x());
        for (std::size_t layer = 0; layer < grids.size(); ++layer)
            std::copy(band.weights[layer].begin(), band.weights[layer].end(), grids[layer].begin() + offset);
    }
    return grids;
}

}  // namespace veldrane::exporter
