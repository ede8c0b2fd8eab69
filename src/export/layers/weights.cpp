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

// The working state behind LayerWeights. Because band is const yet writes to `raw`, calls to band
// on one LayerWeights must not overlap.
struct LayerWeights::Coverages {
    std::vector<std::unique_ptr<AreaCoverage>> shapes;  // per layer but base; null for water
    std::unique_ptr<WaterCoverage> water;
    // Also 0 when the world has no water layer, so it means something only while `water` is set;
    // band tests both.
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
    // The last layer is base, which has no coverage of its own. Writing the bound as i + 1 keeps
    // an empty list from wrapping the unsigned size.
    for (std::size_t i = 0; i + 1 < layers_.size(); ++i) {
        contracts::check_interrupt();
        const Layer& layer = layers_[i];
        if (layer.role == LayerRole::water) {
            coverages_->water = std::make_unique<WaterCoverage>(world);
            coverages_->water_layer = i;
            // The null entry keeps `shapes` indexed by layer, so the layers after water still find
            // their own coverage.
            coverages_->shapes.push_back(nullptr);
            continue;
        }
        // The same band height goes to AreaCoverage as band uses, so one band index names the same
        // rows in both.
        coverages_->shapes.push_back(std::make_unique<AreaCoverage>(layer_rings(layer.outlines, layer.lines, grid_, layer.name),
                                                                    grid_.points_x, grid_.points_z, WEIGHT_BAND_ROWS));
    }
}

// Defined here, where Coverages is complete, since unique_ptr cannot delete an incomplete type.
LayerWeights::~LayerWeights() = default;

// `index` must lie in [0, band_count()) and is not checked. The vectors in `band` are resized in
// place, so a caller can pass the same one again and again.
void LayerWeights::band(std::int64_t index, WeightBand& band) const {
    const std::size_t count = layers_.size(), covered = count - 1;
    const std::int64_t width = grid_.points_x;
    band.first_row = index * WEIGHT_BAND_ROWS;
    // The last band may be shorter: 40 grid rows give bands of 16, 16 and 40 - 32 = 8 rows.
    band.rows = std::min(WEIGHT_BAND_ROWS, grid_.points_z - band.first_row);
    const auto pixels = static_cast<std::size_t>(band.rows * width);
    band.weights.resize(count);
    for (std::vector<std::uint8_t>& weights : band.weights) weights.resize(pixels);
    // Both areas are summed up pixel by pixel below, so a reused band has to start again from
    // zero.
    band.area_m2.assign(count, 0.0);
    band.shape_area_m2.assign(count, 0.0);

    std::vector<double>& raw = coverages_->raw;
    raw.resize(covered * pixels);
    for (std::size_t layer = 0; layer < covered; ++layer) {
        double* out = raw.data() + layer * pixels;
        if (layer == coverages_->water_layer && coverages_->water) {
            coverages_->water->band_area(band.first_row, band.rows, out);
        } else if (coverages_->shapes[layer]->band_has_edges(index)) {
            coverages_->shapes[layer]->band_area(index, out);
        } else {
            // `raw` still holds the previous band's values, so a layer with no edges here has to
            // be cleared. Zeros need no scaling, hence the continue.
            std::fill(out, out + pixels, 0.0);
            continue;
        }
        // Areas to fractions of the cells inside the world.
        for (std::int64_t row = 0; row < band.rows; ++row) {
            const double z_extent = cell_extent(band.first_row + row, grid_.points_z);
            double* line = out + row * width;
            // A corner pixel has a cell of 0.5 x 0.5 = 0.25, so an area of 0.125 there becomes a
            // coverage of 0.5.
            for (std::int64_t x = 0; x < width; ++x) line[x] /= z_extent * cell_extent(x, width);
        }
    }

    const double spacing_squared = grid_.spacing_m * grid_.spacing_m;
    std::vector<double> coverage(covered), shares(count);
    std::vector<std::uint8_t> weights(count);
    for (std::int64_t row = 0; row < band.rows; ++row) {
        const double z_extent = cell_extent(band.first_row + row, grid_.points_z);
        for (std::int64_t x = 0; x < width; ++x) {
            const auto pixel = static_cast<std::size_t>(row * width + x);
            // With a spacing of 2 m, an inner pixel counts 4 square metres, an edge pixel 2 and a
            // corner pixel 1.
            const double cell_m2 = z_extent * cell_extent(x, width) * spacing_squared;
            for (std::size_t layer = 0; layer < covered; ++layer) {
                coverage[layer] = raw[layer * pixels + pixel];
                // Taken before the priority rule, so ground under two overlapping layers counts
                // for both.
                band.shape_area_m2[layer] += coverage[layer] * cell_m2;
            }
            band.shape_area_m2[covered] += cell_m2;
            prioritised_shares(coverage.data(), count, shares.data());
            round_weights(shares.data(), count, weights.data());
            for (std::size_t layer = 0; layer < count; ++layer) {
                band.weights[layer][pixel] = weights[layer];
                // Uses the exact shares, not the 8-bit weights, so rounding does not build up in
                // the areas.
                band.area_m2[layer] += shares[layer] * cell_m2;
            }
        }
    }
}

std::vector<std::vector<std::uint8_t>> weight_grids(const LayerWeights& weights) {
    const auto pixels = static_cast<std::size_t>(weights.points_x() * weights.points_z());
    std::vector<std::vector<std::uint8_t>> grids(weights.layers().size(), std::vector<std::uint8_t>(pixels));
    WeightBand band;
    for (std::int64_t index = 0; index < weights.band_count(); ++index) {
        contracts::check_interrupt();
        weights.band(index, band);
        // Bands span the full width, so each one is a contiguous run of the grid: with 100
        // columns, band 2 starts at 32 x 100 = 3200.
        const auto offset = static_cast<std::size_t>(band.first_row * weights.points_x());
        for (std::size_t layer = 0; layer < grids.size(); ++layer)
            std::copy(band.weights[layer].begin(), band.weights[layer].end(), grids[layer].begin() + offset);
    }
    return grids;
}

}  // namespace veldrane::exporter
