// The benchmarks' world near the stored-point budget: 3 by 3 sources of 1800 by 1800 samples
// at 2 m, 100 gap cells between them (31.4 million stored samples). The heights are smooth
// hills sampled at world positions, so the sources join into one terrain.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle.hpp"
#include "contracts/grid.hpp"

namespace veldrane::bench {

inline constexpr std::int64_t LAYOUT = 3;
inline constexpr std::size_t POINTS = 1800;
inline constexpr std::int64_t GAP = 100;
inline constexpr double SPACING = 2.0;

inline std::vector<bundle::Bundle> budget_sources() {
    std::vector<bundle::Bundle> all;
    const auto step = static_cast<std::int64_t>(POINTS) - 1 + GAP;
    for (std::int64_t r = 0; r < LAYOUT; ++r)
        for (std::int64_t c = 0; c < LAYOUT; ++c) {
            bundle::Bundle b;
            b.identifier = "source-" + std::to_string(r) + "-" + std::to_string(c);
            b.row = r;
            b.column = c;
            b.heights = std::make_shared<contracts::Grid>(POINTS, POINTS);
            for (std::size_t i = 0; i < POINTS; ++i)
                for (std::size_t j = 0; j < POINTS; ++j) {
                    const double x = static_cast<double>(c * step + static_cast<std::int64_t>(j)) * SPACING;
                    const double z = static_cast<double>(r * step + static_cast<std::int64_t>(i)) * SPACING;
                    (*b.heights)(i, j) =
                        120.0 + 40.0 * std::sin(x / 900.0) * std::cos(z / 700.0) + 3.0 * std::sin((x + z) / 60.0);
                }
            all.push_back(std::move(b));
        }
    return all;
}

}  // namespace veldrane::bench
