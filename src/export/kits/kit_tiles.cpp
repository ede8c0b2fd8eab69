// The samples and weights a kit's tiles are cut from. The samples are made once, a world
// row at a time, so that every tile, and the edge samples its neighbour shares, reads the
// same value.
#include "export/kits/kit_tiles.hpp"

#include <stdexcept>

#include "contracts/interrupt.hpp"
#include "contracts/progress.hpp"
#include "export/raster/heightmap.hpp"

namespace veldrane::exporter {

WorldSamples::WorldSamples(const WorldGrid& grid)
    : points_x_(grid.points_x()), points_z_(grid.points_z()),
      values_(static_cast<std::size_t>(points_x_ * points_z_)) {
    std::vector<double> heights(static_cast<std::size_t>(points_x_));
    for (std::int64_t z = 0; z < points_z_; ++z) {
        contracts::check_interrupt();
        contracts::progress("scaling row", static_cast<std::size_t>(z + 1), static_cast<std::size_t>(points_z_));
        grid.row_heights(z, heights.data());
        std::uint16_t* row = values_.data() + z * points_x_;
        for (std::int64_t x = 0; x < points_x_; ++x)
            row[x] = png16_sample(heights[static_cast<std::size_t>(x)], grid.lowest_m(), grid.highest_m());
    }
}

std::vector<WeightLayer> world_weight_layers(const WorldGrid& grid) {
    // Until the land-use weights are computed, the whole world is the one layer `base`.
    WeightLayer base{"base", {}};
    base.weights.assign(static_cast<std::size_t>(grid.points_x() * grid.points_z()), 255);
    std::vector<WeightLayer> layers;
    layers.push_back(std::move(base));
    return layers;
}

KitWeights::KitWeights(std::int64_t points_x, std::int64_t points_z, std::vector<WeightLayer> layers)
    : points_x_(points_x), points_z_(points_z), layers_(std::move(layers)) {
    for (const WeightLayer& layer : layers_)
        if (layer.weights.size() != static_cast<std::size_t>(points_x * points_z))
            throw std::logic_error("weight layer " + layer.name + " does not cover the world grid");
}

const std::string& KitWeights::name(std::size_t index) const {
    return index == layers_.size() ? outside_ : layers_.at(index).name;
}

std::vector<std::string> KitWeights::names() const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count(); ++i) names.push_back(name(i));
    return names;
}

void texel_weights(const int* corner_sums, std::size_t count, std::uint8_t* out) {
    int given = 0;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(corner_sums[i] / 4);
        given += out[i];
    }
    // The remainders are 0 to 3 and sum to four times the units still missing.
    for (int remainder = 3; remainder > 0 && given < 255; --remainder)
        for (std::size_t i = 0; i < count && given < 255; ++i)
            if (corner_sums[i] % 4 == remainder) {
                ++out[i];
                ++given;
            }
    if (given != 255) throw std::logic_error("texel weights do not sum to 255");
}

std::string kit_file_stem(const std::string& name, const std::string& fallback) {
    std::string stem;
    bool gap = false;
    for (const char c : name) {
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
            if (gap && !stem.empty() && stem.size() < 39) stem += '-';
            gap = false;
            if (stem.size() < 40) stem += lower;
        } else {
            gap = true;
        }
    }
    while (!stem.empty() && stem.back() == '-') stem.pop_back();
    return stem.empty() ? fallback : stem;
}

}  // namespace veldrane::exporter
