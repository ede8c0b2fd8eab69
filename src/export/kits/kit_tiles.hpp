// What a kit's tiles are cut from: the world grid's 16-bit samples and the weight layers,
// both row 0 north, and the rule for samples beyond the world's east and south edges (the
// padding): heights extend the edge samples outward, and the weights there are all `outside`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/layers/weights.hpp"
#include "export/world_grid.hpp"

namespace veldrane::exporter {

// The name of the weight layer that covers the padding, last in every kit's layer order.
inline constexpr char OUTSIDE_LAYER[] = "outside";

// The png16 samples (export/raster/heightmap.hpp) of a landscape row, made from the world
// grid's heights when asked for: beyond the world's east and south edges the nearest edge
// vertex's. Every tile that holds a row, its shared edges included, reads the same values.
class SampleRows {
public:
    SampleRows(const WorldGrid& grid, std::int64_t landscape_columns);

    // Landscape row z >= 0, landscape_columns samples; valid until the next call.
    const std::uint16_t* row(std::int64_t z);

private:
    const WorldGrid& grid_;
    std::int64_t loaded_ = -1;  // the world row the samples are of
    std::vector<double> heights_;
    std::vector<std::uint16_t> samples_;
};

// The world's layer weights (export/layers/weights.hpp, the weights --format layers writes)
// and `outside` over the landscape, a row at a time. Rows are asked for from north to south,
// at most one band back: each band of the world's weights is computed once, and two are held.
class KitWeightRows {
public:
    explicit KitWeightRows(const World& world);
    ~KitWeightRows();

    std::size_t count() const { return names_.size(); }  // `outside` included, last
    // File-safe names in the layers' order; a world layer named `outside` is renamed.
    const std::vector<std::string>& names() const { return names_; }
    // Row z >= 0 of layer `index` over the landscape (null south of the world): its weight at
    // landscape column x is weight(row, index, x). Valid until a row two bands further south
    // is asked for.
    const std::uint8_t* row(std::size_t index, std::int64_t z);
    std::uint8_t weight(const std::uint8_t* row, std::size_t index, std::int64_t x) const {
        const bool outside = row == nullptr || x >= points_x_;
        if (index == names_.size() - 1) return outside ? 255 : 0;
        return outside ? 0 : row[x];
    }

private:
    std::int64_t points_x_;
    std::int64_t points_z_;
    std::vector<std::string> names_;
    std::unique_ptr<LayerWeights> weights_;
    WeightBand current_;
    WeightBand previous_;
    std::uint8_t inside_row_ = 0;
};

// A texel-centred weight from the four vertices at its corners: each layer's mean of the
// four, rounded so that the layers sum to 255 again (the largest remainders get the units
// left over, the earlier layer first on a tie). `corner_sums[i]` is layer i's sum of the four
// corner weights; they sum to 4 x 255. Writes `count` weights to `out`.
void texel_weights(const int* corner_sums, std::size_t count, std::uint8_t* out);

// The name as a file name takes it: lower-case ASCII letters and digits, any other run of
// characters one '-', at most 40 characters; `fallback` when nothing is left. Never '_',
// which separates the tile indices in the engines' tile names.
std::string kit_file_stem(const std::string& name, const std::string& fallback);

}  // namespace veldrane::exporter
