// Vertex colours of the terrain: the preview's elevation ramp from the world's lowest to its
// highest ground, as glTF's linear colours of four unsigned bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cmath>
#include <cstdint>

namespace veldrane::exporter {

using Rgba = std::array<std::uint8_t, 4>;

// The linear value in [0, 1] of an 8-bit sRGB channel, as glTF takes colours.
double linear_channel(int srgb);

class TerrainColours {
public:
    TerrainColours(double lowest_m, double highest_m);
    // The colour of a height between the lowest and the highest.
    Rgba of(double height_m) const {
        return table_[static_cast<std::size_t>(std::nearbyint((height_m - lowest_m_) * steps_per_m_))];
    }

private:
    // The ramp is read at RAMP_STEPS + 1 evenly spaced heights once; its 8-bit colours change
    // by at most one unit between neighbouring steps.
    static constexpr std::size_t RAMP_STEPS = 4096;
    double lowest_m_;
    double steps_per_m_ = 0.0;
    std::array<Rgba, RAMP_STEPS + 1> table_{};
};

}  // namespace veldrane::exporter
