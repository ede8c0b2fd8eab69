// How a pixel's cell is shared among the layers, and its 8-bit weights.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veldrane::exporter {

// Raw coverages this close to 0 or to 1 are taken as 0 or 1: the running sums of the
// rasteriser leave rounding errors of this order in cells wholly outside or inside a shape.
inline constexpr double COVERAGE_SNAP = 1e-9;

// The shares of the cell: `coverage` holds the raw coverage (0 to 1) of every layer but the
// last, in priority order; each takes its coverage up to what the layers before it left, and
// the last layer (base) takes the rest. `shares` receives `layers` values that sum to 1.
void prioritised_shares(const double* coverage, std::size_t layers, double* shares);

// 8-bit weights of the shares by the largest remainder: each weight is floor(share x 255),
// then the units still missing to 255 go one each to the layers of the largest remainders,
// the earlier layer first where remainders are equal. A layer of share 1 gets 255, a layer of
// share 0 gets 0, and the weights always sum to 255.
void round_weights(const double* shares, std::size_t layers, std::uint8_t* weights);

}  // namespace veldrane::exporter
