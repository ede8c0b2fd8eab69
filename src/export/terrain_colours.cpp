// The ramp is the preview's own, so a picture and a glb of one world show the same colours;
// glTF takes vertex colours as linear values, so each sRGB channel is converted once.
#include "export/terrain_colours.hpp"

#include <cmath>

#include "preview/render.hpp"

namespace veldrane::exporter {

double linear_channel(int srgb) {
    const double c = srgb / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

TerrainColours::TerrainColours(double lowest_m, double highest_m) : lowest_m_(lowest_m) {
    const double range_m = highest_m - lowest_m;
    steps_per_m_ = range_m > 0.0 ? RAMP_STEPS / range_m : 0.0;
    std::array<std::uint8_t, 256> linear{};
    for (int i = 0; i < 256; ++i)
        linear[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::nearbyint(linear_channel(i) * 255.0));
    for (std::size_t step = 0; step <= RAMP_STEPS; ++step) {
        const preview::Rgb c = preview::elevation_colour(range_m > 0.0 ? static_cast<double>(step) / RAMP_STEPS : 0.5);
        table_[step] = {linear[c.r], linear[c.g], linear[c.b], 255};
    }
}

}  // namespace veldrane::exporter
