#include "contracts/grid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace veldrane::contracts {
namespace {

// A rule whose values tell their sample apart: 100 z + x, with one inner sample replaced.
class Numbered final : public GridRule {
public:
    explicit Numbered(double special = 0.0) : special_(special) {}
    double value(std::size_t z, std::size_t x) const override {
        if (special_ != 0.0 && z == 2 && x == 1) return special_;
        return 100.0 * static_cast<double>(z) + static_cast<double>(x);
    }

private:
    double special_;
};

Grid numbered(std::size_t rows, std::size_t columns, double special = 0.0) {
    return Grid(rows, columns, std::make_shared<const Numbered>(special));
}

TEST(Grid, OuterLinesOnlyReadLikeTheWholeGrid) {
    const Grid outer = numbered(4, 5);
    ASSERT_TRUE(outer.outer_only());
    Grid whole(4, 5);
    for (std::size_t z = 0; z < 4; ++z)
        for (std::size_t x = 0; x < 5; ++x) whole(z, x) = 100.0 * static_cast<double>(z) + static_cast<double>(x);
    EXPECT_EQ(outer, whole);
    EXPECT_TRUE(outer.outer_only()) << "comparing computed the inner values into the grid";
    // Too small to have inner samples: held whole from the start.
    EXPECT_FALSE(numbered(2, 5).outer_only());
    EXPECT_EQ(numbered(2, 5)(1, 3), 103.0);
}

TEST(Grid, OuterLinesAreWrittenInPlaceAndKeptWhenTheGridComesToHoldEverything) {
    Grid grid = numbered(4, 5);
    // Each line with its length, its first sample's value and where its last sample is.
    struct Case { GridLine<double> line; std::size_t count; double first; std::size_t last_z, last_x; };
    const Case cases[] = {{grid.outer_row(false), 5, 0.0, 0, 4}, {grid.outer_row(true), 5, 300.0, 3, 4},
                          {grid.outer_column(false), 4, 0.0, 3, 0}, {grid.outer_column(true), 4, -1.0, 3, 4}};
    double written = -1.0;
    for (const Case& c : cases) {
        ASSERT_EQ(c.line.count, c.count);
        EXPECT_EQ(*c.line.first, c.first);
        *c.line.last = written;
        EXPECT_EQ(std::as_const(grid)(c.last_z, c.last_x), written);
        written -= 1.0;
    }
    // A corner is one sample, whichever line reaches it: the south row's last is the east
    // column's last.
    EXPECT_EQ(*grid.outer_row(true).last, -4.0);
    GridLine<double> east = grid.outer_column(true);
    east.inside[east.stride] = -7.0;  // row 2
    EXPECT_EQ(std::as_const(grid)(2, 4), -7.0);
    EXPECT_EQ(std::as_const(grid)(2, 3), 203.0);

    // Asking for an inner sample to write makes the grid hold every value, the outer ones as
    // they were rewritten.
    grid(1, 2) = 5.5;
    EXPECT_FALSE(grid.outer_only());
    EXPECT_EQ(grid(1, 2), 5.5);
    EXPECT_EQ(grid(2, 4), -7.0);
    EXPECT_EQ(grid(3, 4), -4.0);
    EXPECT_EQ(grid(3, 0), -3.0);
    EXPECT_EQ(grid(2, 2), 202.0);
    EXPECT_EQ(grid.row(2)[4], -7.0);
}

TEST(Grid, AllFiniteLooksAtEveryValueHoweverHeld) {
    EXPECT_TRUE(numbered(5, 4).all_finite());
    EXPECT_FALSE(numbered(5, 4, INFINITY).all_finite());
    EXPECT_FALSE(numbered(5, 4, NAN).all_finite());
    Grid outer = numbered(5, 4);
    *outer.outer_column(false).inside = NAN;
    EXPECT_FALSE(outer.all_finite());
    Grid whole(3, 3, 1.0);
    EXPECT_TRUE(whole.all_finite());
    whole(1, 1) = -INFINITY;
    EXPECT_FALSE(whole.all_finite());
}

}  // namespace
}  // namespace veldrane::contracts
