// The samples and weights a kit's tiles are cut from, a landscape row at a time.
#include "export/kits/kit_tiles.hpp"

#include <algorithm>
#include <stdexcept>

#include "contracts/interrupt.hpp"
#include "export/raster/heightmap.hpp"

namespace veldrane::exporter {

// Hands out landscape rows as pointers into buffers that later calls overwrite, so callers copy
// what they need before moving on. SampleRows accepts rows in any order and keeps one;
// KitWeightRows keeps two bands and must be walked southward. The caller sums its weights at a
// texel's four corners and passes the sums to texel_weights, which restores a total of 255.
SampleRows::SampleRows(const WorldGrid& grid, std::int64_t landscape_columns)
    : grid_(grid),
      heights_(static_cast<std::size_t>(grid.points_x())),
      samples_(static_cast<std::size_t>(landscape_columns)) {}

const std::uint16_t* SampleRows::row(std::int64_t z) {
    const std::int64_t world_row = std::min(z, grid_.points_z() - 1);
    // Rows south of the world clamp to its last row, so a run of padding rows is converted once.
    if (world_row == loaded_) return samples_.data();
    grid_.row_heights(world_row, heights_.data());
    const std::size_t points_x = heights_.size();
    // Writes points_x samples, so landscape_columns must be at least the world's width; the fill
    // after it repeats the last one eastward.
    for (std::size_t x = 0; x < points_x; ++x) samples_[x] = png16_sample(heights_[x], grid_.lowest_m(), grid_.highest_m());
    std::fill(samples_.begin() + static_cast<std::ptrdiff_t>(points_x), samples_.end(), samples_[points_x - 1]);
    loaded_ = world_row;
    return samples_.data();
}

KitWeightRows::KitWeightRows(const World& world)
    : points_x_(world.grid.points_x()),
      points_z_(world.grid.points_z()),
      weights_(std::make_unique<LayerWeights>(world)) {
    for (const Layer& layer : weights_->layers()) names_.push_back(layer.name);
    // The padding's layer keeps its name; a land-use kind that took it gives way.
    for (std::string& name : names_)
        for (int suffix = 2; name == OUTSIDE_LAYER; ++suffix)
            if (std::find(names_.begin(), names_.end(), "outside-" + std::to_string(suffix)) == names_.end())
                name = "outside-" + std::to_string(suffix);
    names_.emplace_back(OUTSIDE_LAYER);
    // No rows makes both bands miss on the first call, and -1 lets that call start at any band
    // without the order check.
    current_.rows = previous_.rows = 0;
    current_.first_row = previous_.first_row = -1;
}

KitWeightRows::~KitWeightRows() = default;

const std::uint8_t* KitWeightRows::row(std::size_t index, std::int64_t z) {
    if (z >= points_z_) return nullptr;
    // `outside` has no row of its own: any row inside the world says so.
    if (index + 1 == names_.size()) return &inside_row_;
    const auto within = [z](const WeightBand& band) { return z >= band.first_row && z < band.first_row + band.rows; };
    if (!within(current_) && !within(previous_)) {
        const std::int64_t wanted = z / WEIGHT_BAND_ROWS;
        if (current_.first_row >= 0 && wanted < current_.first_row / WEIGHT_BAND_ROWS)
            throw std::logic_error("weight rows asked for out of order");
        // The older band's buffer becomes the one to overwrite, so pointers into the band just
        // left stay valid for one more band.
        std::swap(previous_, current_);
        contracts::check_interrupt();
        weights_->band(wanted, current_);
    }
    const WeightBand& band = within(current_) ? current_ : previous_;
    return band.weights[index].data() + (z - band.first_row) * points_x_;
}

// Two layers with sums 510 and 510 start at 127 each, one unit short; both have remainder 2, so
// the earlier one gets it: 128 and 127.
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
            // A hyphen waits for the next kept character, so none leads or trails; at 39
            // characters it is dropped to leave room for that character.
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
