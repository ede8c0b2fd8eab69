// Source bundles for geometry tests, cut from one surface given in world metres so that
// neighbouring sources are parts of one terrain. No archive needed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle.hpp"
#include "contracts/grid.hpp"

namespace veldrane::test_support {

using Surface = std::function<double(double x_m, double z_m)>;

inline bundle::Bundle make_bundle(std::int64_t row, std::int64_t column, contracts::Grid heights) {
    bundle::Bundle b;
    b.identifier = "src-" + std::to_string(row) + "-" + std::to_string(column);
    b.row = row;
    b.column = column;
    b.heights = std::make_shared<contracts::Grid>(std::move(heights));
    return b;
}

// rows x columns sources of nz x nx samples, gap cells apart, sampled from the surface at
// their world vertices; in layout order.
inline std::vector<bundle::Bundle> surface_layout(std::int64_t rows, std::int64_t columns, std::size_t nx,
                                                  std::size_t nz, std::int64_t gap, double spacing,
                                                  const Surface& surface) {
    std::vector<bundle::Bundle> bundles;
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t c = 0; c < columns; ++c) {
            const std::int64_t grid_x = c * (static_cast<std::int64_t>(nx) - 1 + gap);
            const std::int64_t grid_z = r * (static_cast<std::int64_t>(nz) - 1 + gap);
            contracts::Grid heights(nz, nx);
            for (std::size_t i = 0; i < nz; ++i)
                for (std::size_t j = 0; j < nx; ++j)
                    heights(i, j) = surface(static_cast<double>(grid_x + static_cast<std::int64_t>(j)) * spacing,
                                            static_cast<double>(grid_z + static_cast<std::int64_t>(i)) * spacing);
            bundles.push_back(make_bundle(r, c, std::move(heights)));
        }
    }
    return bundles;
}

}  // namespace veldrane::test_support
