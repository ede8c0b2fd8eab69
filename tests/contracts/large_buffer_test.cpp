#include "contracts/large_buffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "contracts/grid.hpp"

namespace veldrane::contracts {
namespace {

TEST(LargeBuffer, BlocksOnEitherSideOfTheThresholdHoldTheirBytes) {
    for (std::size_t bytes : {std::size_t{0}, std::size_t{1}, LARGE_BUFFER_BYTES - 1, LARGE_BUFFER_BYTES,
                              LARGE_BUFFER_BYTES + 4097, 3 * LARGE_BUFFER_BYTES}) {
        const LargeBufferUsage before = large_buffer_usage();
        auto* block = static_cast<unsigned char*>(allocate_large(bytes));
        ASSERT_NE(block, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % __STDCPP_DEFAULT_NEW_ALIGNMENT__, 0u) << bytes;
        if (bytes > 0) {
            std::memset(block, 0xA5, bytes);
            EXPECT_EQ(block[0], 0xA5);
            EXPECT_EQ(block[bytes - 1], 0xA5);
        }
#if defined(__linux__)
        const std::size_t held = large_buffer_usage().held_bytes - before.held_bytes;
        if (bytes >= LARGE_BUFFER_BYTES) {
            // Whole huge pages, starting on a boundary.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % (2 << 20), 0u) << bytes;
            EXPECT_GE(held, bytes);
            EXPECT_LT(held, bytes + (2 << 20));
        }
#endif
        release_large(block, bytes);
        if (bytes >= LARGE_BUFFER_BYTES) {
            EXPECT_EQ(large_buffer_usage().held_bytes, before.held_bytes) << bytes;
        }
    }
}

TEST(LargeBuffer, PooledBlocksNeverOverlapAndTheirMemoryReturns) {
    // Rows of a parsed heightfield: many blocks of tens of kilobytes, more than one chunk's worth.
    const std::size_t bytes = 64000;
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 1200; ++i) {
        blocks.push_back(static_cast<unsigned char*>(allocate_large(bytes)));
        std::memset(blocks.back(), i % 251, bytes);
    }
    for (int i = 0; i < 1200; ++i) {
        ASSERT_EQ(blocks[i][0], i % 251) << i;
        ASSERT_EQ(blocks[i][bytes - 1], i % 251) << i;
    }
    // Released out of order; emptied chunks are kept for the next blocks, which take them back
    // instead of mapping more.
    for (int i = 0; i < 1200; i += 2) release_large(blocks[i], bytes);
    for (int i = 1199; i > 0; i -= 2) release_large(blocks[i], bytes);
    const std::size_t held = large_buffer_usage().held_bytes;
    for (int i = 0; i < 1200; ++i) {
        blocks[i] = static_cast<unsigned char*>(allocate_large(bytes));
        std::memset(blocks[i], 1, bytes);
    }
    EXPECT_EQ(large_buffer_usage().held_bytes, held);
    for (unsigned char* block : blocks) release_large(block, bytes);
}

TEST(LargeBuffer, DiscardedPagesReadAsZerosAndTheirNeighboursKeepTheirBytes) {
    const std::size_t bytes = LARGE_BUFFER_BYTES;
    auto* block = static_cast<unsigned char*>(allocate_large(bytes));
    std::memset(block, 7, bytes);
    // From the middle of one page to the middle of a page far on: only the whole pages between go.
    discard_pages(block + 100, block + 3 * 65536 + 100);
    EXPECT_EQ(block[99], 7);
    EXPECT_EQ(block[3 * 65536 + 100], 7);
#if defined(__linux__)
    EXPECT_EQ(block[65536], 0);
    EXPECT_EQ(block[2 * 65536 + 4095], 0);
#endif
    EXPECT_EQ(block[bytes - 1], 7);
    release_large(block, bytes);
}

TEST(LargeBuffer, ContainersKeepOrdinaryValueSemantics) {
    // Far above the threshold, so the mapped path serves both the original and its copy.
    GridValues values(LARGE_BUFFER_BYTES / sizeof(double) + 3, 1.5);
    std::iota(values.begin(), values.begin() + 10, 0.0);
    GridValues copy = values;
    EXPECT_EQ(copy, values);
    copy.push_back(4.0);
    EXPECT_EQ(copy.size(), values.size() + 1);
    EXPECT_EQ(copy[9], 9.0);
    EXPECT_EQ(copy[values.size() - 1], 1.5);

    LargeString text(LARGE_BUFFER_BYTES, 'x');
    text += "end";
    EXPECT_EQ(std::string_view(text).substr(text.size() - 4), "xend");

    const Grid zeros(3, 4);
    EXPECT_EQ(zeros.values(), GridValues(12, 0.0));
    Grid unfilled(3, 4, UNFILLED);
    EXPECT_EQ(unfilled.rows(), 3u);
    EXPECT_EQ(unfilled.columns(), 4u);
    EXPECT_EQ(unfilled.size(), 12u);
}

}  // namespace
}  // namespace veldrane::contracts
