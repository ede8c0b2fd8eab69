#include "export/layers/shares.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace veldrane::exporter {
namespace {

TEST(LayerShares, TakeCoverageInPriorityOrderAndLeaveTheRestToBase) {
    struct Case {
        std::string name;
        std::vector<double> coverage;  // every layer but base
        std::vector<double> shares;    // base last
    };
    const std::vector<Case> cases{
        {"nothing covered", {0, 0, 0}, {0, 0, 0, 1}},
        {"one layer wholly", {0, 1, 0}, {0, 1, 0, 0}},
        {"the first wholly hides the rest", {1, 1, 0.5}, {1, 0, 0, 0}},
        {"the second takes what the first leaves", {0.25, 1, 0}, {0.25, 0.75, 0, 0}},
        {"disjoint parts", {0.25, 0.5, 0}, {0.25, 0.5, 0, 0.25}},
        {"rounding dust is none", {1e-12, 1 - 1e-12, 0}, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<double> shares(c.shares.size());
        prioritised_shares(c.coverage.data(), shares.size(), shares.data());
        EXPECT_EQ(shares, c.shares) << c.name;
    }
}

TEST(LayerWeightRounding, GivesTheLargestRemaindersTheMissingUnits) {
    struct Case {
        std::string name;
        std::vector<double> shares;
        std::vector<std::uint8_t> weights;
    };
    const std::vector<Case> cases{
        {"one layer wholly", {0, 1, 0, 0}, {0, 255, 0, 0}},
        {"thirds", {1.0 / 3, 1.0 / 3, 1.0 / 3}, {85, 85, 85}},
        // 127.5 each: the tie goes to the earlier layer.
        {"halves", {0.5, 0.5}, {128, 127}},
        {"halves, an absent layer first", {0, 0.5, 0.5}, {0, 128, 127}},
        // 63.75 x 4: three units missing, to the first three.
        {"quarters", {0.25, 0.25, 0.25, 0.25}, {64, 64, 64, 63}},
        // 25.5 + 76.5 + 153 = 255: one unit missing, to the earlier of the two halves.
        {"tenths", {0.1, 0.3, 0.6}, {26, 76, 153}},
        // 0.255 + 254.745: the larger remainder is the second's.
        {"a trace", {0.001, 0.999}, {0, 255}},
        {"a trace and two halves", {0.004, 0.498, 0.498}, {1, 127, 127}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> weights(c.shares.size());
        round_weights(c.shares.data(), weights.size(), weights.data());
        EXPECT_EQ(weights, c.weights) << c.name;
    }
}

TEST(LayerWeightRounding, AlwaysSumsTo255AndGivesAnAbsentLayerNothing) {
    // Shares made by the priority rule from coverages on a lattice of fractions.
    std::vector<double> coverage(3), shares(4);
    std::vector<std::uint8_t> weights(4);
    for (int a = 0; a <= 20; ++a)
        for (int b = 0; b <= 20; ++b)
            for (int c = 0; c <= 20; ++c) {
                coverage = {a / 20.0, b / 7.0 > 1 ? 1.0 : b / 7.0, c / 13.0 > 1 ? 1.0 : c / 13.0};
                prioritised_shares(coverage.data(), shares.size(), shares.data());
                round_weights(shares.data(), weights.size(), weights.data());
                ASSERT_EQ(std::accumulate(weights.begin(), weights.end(), 0), 255) << a << " " << b << " " << c;
                for (std::size_t i = 0; i < shares.size(); ++i) {
                    if (shares[i] == 0.0) {
                        ASSERT_EQ(weights[i], 0) << a << " " << b << " " << c << " layer " << i;
                    }
                    if (shares[i] == 1.0) {
                        ASSERT_EQ(weights[i], 255) << a << " " << b << " " << c << " layer " << i;
                    }
                    // Largest remainder: never more than a unit from the exact share.
                    ASSERT_LT(std::abs(weights[i] - shares[i] * 255.0), 1.0);
                }
            }
}

}  // namespace
}  // namespace veldrane::exporter
