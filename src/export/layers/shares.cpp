// The remainders are ranked by a small insertion sort over the handful of layers; the order of
// equal remainders is the layers' priority, so the result depends on nothing else.
#include "export/layers/shares.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace veldrane::exporter {

void prioritised_shares(const double* coverage, std::size_t layers, double* shares) {
    double left = 1.0;
    for (std::size_t i = 0; i + 1 < layers; ++i) {
        double raw = coverage[i];
        if (raw < COVERAGE_SNAP) raw = 0.0;
        if (raw > 1.0 - COVERAGE_SNAP) raw = 1.0;
        const double share = std::min(raw, left);
        shares[i] = share;
        left = share == left ? 0.0 : left - share;
    }
    shares[layers - 1] = left < COVERAGE_SNAP ? 0.0 : left;
}

void round_weights(const double* shares, std::size_t layers, std::uint8_t* weights) {
    static std::vector<std::size_t> order;  // kept from pixel to pixel: one thread
    static std::vector<double> remainder;
    order.clear();
    remainder.resize(layers);
    int missing = 255;
    for (std::size_t i = 0; i < layers; ++i) {
        const double scaled = shares[i] * 255.0;
        const double whole = std::floor(scaled);
        weights[i] = static_cast<std::uint8_t>(whole);
        missing -= static_cast<int>(whole);
        remainder[i] = scaled - whole;
        if (remainder[i] > 0.0) order.push_back(i);
    }
    if (missing == 0) return;
    // Largest remainder first; stable, so equal remainders keep the priority order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return remainder[a] > remainder[b]; });
    for (std::size_t k = 0; missing > 0 && k < order.size(); ++k, --missing) ++weights[order[k]];
    // The shares sum to 1 within rounding, so the remainders cover what is missing; should
    // they fall short by a unit, it goes to the largest share.
    if (missing != 0) {
        const std::size_t largest = static_cast<std::size_t>(std::max_element(shares, shares + layers) - shares);
        weights[largest] = static_cast<std::uint8_t>(weights[largest] + missing);
    }
}

}  // namespace veldrane::exporter
