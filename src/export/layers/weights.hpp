// The layers' 8-bit weights on the world grid, the computation every export of terrain
// layers shares (the layers folder, and terrain kits that tile the same weights): raw
// coverages by exact area (AreaCoverage for shapes, WaterCoverage for water), shared by
// priority (prioritised_shares) and rounded to weights that sum to 255 (round_weights).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "export/layers/layer_rules.hpp"
#include "export/world.hpp"

namespace veldrane::exporter {

// Rows a band holds: the unit in which weights are computed and handed out.
inline constexpr std::int64_t WEIGHT_BAND_ROWS = 16;

// One band of weights: rows [first_row, first_row + rows) of the world grid.
struct WeightBand {
    std::int64_t first_row = 0;
    std::int64_t rows = 0;
    // Per layer (in layer order), row by row: weights[layer][row * points_x + column]; at every
    // pixel the layers' weights sum to 255.
    std::vector<std::vector<std::uint8_t>> weights;
    // Per layer: the area its shares take in this band, in square metres (before rounding).
    std::vector<double> area_m2;
    // Per layer: the area of its own shapes in this band before the priority rule, in square
    // metres (base: the band's whole area).
    std::vector<double> shape_area_m2;
};

class LayerWeights {
public:
    // Prepares the world's layers (world_layers) and their shapes; `world` must outlive this.
    explicit LayerWeights(const World& world);
    ~LayerWeights();
    LayerWeights(const LayerWeights&) = delete;
    LayerWeights& operator=(const LayerWeights&) = delete;

    const std::vector<Layer>& layers() const { return layers_; }
    std::int64_t points_x() const { return grid_.points_x; }
    std::int64_t points_z() const { return grid_.points_z; }
    std::int64_t band_count() const { return (grid_.points_z + WEIGHT_BAND_ROWS - 1) / WEIGHT_BAND_ROWS; }

    // Fills `band` with the weights of band `index` (rows index x WEIGHT_BAND_ROWS onwards);
    // bands may be taken in any order, each gives the same weights whenever it is taken.
    void band(std::int64_t index, WeightBand& band) const;

private:
    struct Coverages;
    PixelGrid grid_;
    std::vector<Layer> layers_;
    std::unique_ptr<Coverages> coverages_;
};

// Every layer's weights over the whole world grid: grids[layer][z * points_x + x].
std::vector<std::vector<std::uint8_t>> weight_grids(const LayerWeights& weights);

}  // namespace veldrane::exporter
