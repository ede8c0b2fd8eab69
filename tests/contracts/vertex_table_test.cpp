#include "contracts/vertex_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>

namespace veldrane::contracts {
namespace {

// Far more vertices than expected, close together and far apart, negative ones included:
// each keeps the value it was entered with, and a vertex is new exactly once.
TEST(VertexTable, KeepsTheFirstValueOfEveryVertexAsItGrows) {
    VertexTable<std::int64_t> table(10);
    std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> expected;
    std::mt19937_64 random(3);
    std::uniform_int_distribution<std::int64_t> near(-300, 300);
    std::uniform_int_distribution<std::int64_t> far(-(std::int64_t{1} << 61), std::int64_t{1} << 61);
    for (std::int64_t i = 0; i < 60000; ++i) {
        const std::int64_t x = i % 3 == 0 ? far(random) : near(random);
        const std::int64_t z = i % 5 == 0 ? far(random) : near(random);
        const auto [value, inserted] = table.try_emplace(x, z, i);
        const auto [entry, fresh] = expected.try_emplace({x, z}, i);
        ASSERT_EQ(inserted, fresh) << x << ", " << z;
        ASSERT_EQ(*value, entry->second) << x << ", " << z;
    }
    EXPECT_EQ(table.size(), expected.size());
    // (x, z) and (z, x) are different vertices.
    VertexTable<int> pair(1);
    EXPECT_TRUE(pair.try_emplace(4, 7, 1).second);
    EXPECT_TRUE(pair.try_emplace(7, 4, 2).second);
    EXPECT_EQ(*pair.try_emplace(4, 7, 3).first, 1);
}

}  // namespace
}  // namespace veldrane::contracts
