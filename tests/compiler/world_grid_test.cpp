/*
 * Checks the arithmetic and the checks that come before a world is laid out: how many cells fit in
 * the gap between maps, how many terrain points would be stored and whether that is within budget,
 * and whether all bundles share one size and spacing. The functions work on plain values, so no
 * files are needed.
 */
#include "compiler/world_grid.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "contracts/error.hpp"

namespace veldrane::compiler {
namespace {

using contracts::Json;
using contracts::JsonObject;

TEST(GapCells, WholeMultiplesOfAtLeastTwoCells) {
    struct Case {
        Json width, spacing;
        // A value of -1 also means refused, but with the message about the point budget.
        std::int64_t cells;  // 0: refused
    };
    // 100 over 50 gives 2 cells, 100 over 100 only one, and 100 over 3 is not whole. A tiny
    // deviation is forgiven: 40.0000000001 counts as 40, while 40.00000001 is refused. 1e300 is
    // refused for its size.
    const Case cases[] = {
        {100, 50, 2},           {100, 100, 0},        {100, 3, 0},  {100, 2.0, 50},
        {40.0000000001, 1, 40}, {40.00000001, 1, 0},  {0, 2, 0},    {1e300, 1.0, -1},
        {3.0, 2, 0},            {4.0, 2.0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width.as_number());
        if (c.cells > 0) {
            EXPECT_EQ(gap_cells(c.width, c.spacing), c.cells);
        } else {
            try {
                gap_cells(c.width, c.spacing);
                ADD_FAILURE() << "accepted";
            } catch (const contracts::CompilerError& e) {
                EXPECT_STREQ(e.what(), c.cells == 0
                                           ? "Transition width must be a whole multiple of spacing, at least two cells wide"
                                           : "World exceeds budget of 32 million stored terrain points");
            }
        }
    }
}

TEST(StoredPoints, CountsSharedEdgesOncePerPatch) {
    EXPECT_EQ(stored_points(1, 2, 3, 3, 2), 27u);  // 18 source samples and 9 strip samples
    EXPECT_EQ(stored_points(1, 1, 4000, 4000, 2), 16000000u);
    // Two cells across a gap mean three samples, so each patch here is 3 by 3: four sources, two
    // strips in each direction and one corner, 81 points in all.
    EXPECT_EQ(stored_points(2, 2, 3, 3, 2), 4 * 9 + 2 * 9 + 2 * 9 + 9u);
    // The source samples alone would number 2 to the power 80, far beyond 64 bits; a wrapped
    // result could slip under the budget.
    EXPECT_EQ(stored_points(1u << 20, 1u << 20, 1u << 20, 1u << 20, 2), UINT64_MAX);  // saturates
}

TEST(StoredPoints, BudgetIsInclusive) {
    EXPECT_NO_THROW(require_point_budget(1, 1, 8000, 4000, 2));  // exactly 32,000,000
    EXPECT_THROW(require_point_budget(1, 1, 8001, 4000, 2), contracts::CompilerError);
}

bundle::Bundle bundle_with(const std::string& id, Json metadata) {
    bundle::Bundle b;
    b.identifier = id;
    b.metadata = std::make_shared<const Json>(std::move(metadata));
    return b;
}

// Bundles c and d both differ from a, c in its total and d in its spacing; the error has to name
// c, which comes first.
TEST(UniformBundles, NamesTheFirstBundleThatDiffers) {
    const auto metadata = [](Json total, Json spacing) {
        return Json(JsonObject{{"world_width_m", 8.0},
                               {"world_depth_m", 8},
                               {"terrain_spacing_m", std::move(spacing)},
                               {"elevation_points", JsonObject{{"x", 5}, {"z", 5}, {"total", std::move(total)}}}});
    };
    std::vector<bundle::Bundle> bundles{bundle_with("a", metadata(25, 2.0)), bundle_with("b", metadata(25, 2))};
    EXPECT_NO_THROW(require_uniform_bundles(bundles));  // 2 equals 2.0
    bundles.push_back(bundle_with("c", metadata(26, 2.0)));
    bundles.push_back(bundle_with("d", metadata(25, 3.0)));
    try {
        require_uniform_bundles(bundles);
        FAIL();
    } catch (const contracts::CompilerError& e) {
        EXPECT_STREQ(e.what(), "Bundle c: compiler requires equal physical dimensions and sample spacing");
    }
}

}  // namespace
}  // namespace veldrane::compiler
