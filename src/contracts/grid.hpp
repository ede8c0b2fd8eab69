// A dense two-dimensional array of doubles indexed [z][x]: row 0 is the north edge,
// column 0 the west edge. Heights and their derivatives are grids of one shape.
//
// A grid whose values follow from other data by a rule (a derivative of heights) may hold
// only its four outer lines, where alone such a grid is read and rewritten, and compute an
// inner value when one is read: a grid of millions of samples then costs a few thousand.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "contracts/large_buffer.hpp"

namespace veldrane::contracts {

// Grids of a large world hold megabytes each: their values come from the huge-page path.
using GridValues = std::vector<double, LargeAllocator<double>>;

// Asks for a grid whose values are left unset, for a caller that writes every one of them.
struct Unfilled {};
inline constexpr Unfilled UNFILLED{};

// The values of a grid that holds only its outer lines. value() and fill_row() give the same
// double for the same sample.
class GridRule {
public:
    virtual ~GridRule() = default;
    virtual double value(std::size_t z, std::size_t x) const = 0;
    // Writes the values of row z at columns [first, end) to out[first], ..., out[end - 1].
    virtual void fill_row(std::size_t z, std::size_t first, std::size_t end, double* out) const;
    // Whether every value inside the outer lines (rows and columns 1 to n - 2) is finite.
    virtual bool inner_finite(std::size_t rows, std::size_t columns) const;
};

// Where one outer line of a grid is held: its first and last samples, and those between
// them from `inside` on, `stride` apart. Reading and writing through it reads and writes the
// grid.
template <class Value>
struct GridLine {
    Value* first;
    Value* inside;
    std::ptrdiff_t stride;
    Value* last;
    std::size_t count;
};

class Grid {
public:
    Grid() = default;
    Grid(std::size_t rows, std::size_t columns, double fill = 0.0)
        : rows_(rows), columns_(columns), values_(rows * columns, fill) {}
    Grid(std::size_t rows, std::size_t columns, Unfilled) : rows_(rows), columns_(columns), values_(rows * columns) {}
    // The grid of `rule`, holding its outer lines only (computed now, and written in place
    // afterwards); an inner value is computed when read. A grid of fewer than three rows or
    // columns has no inner values and holds everything.
    Grid(std::size_t rows, std::size_t columns, std::shared_ptr<const GridRule> rule);

    std::size_t rows() const { return rows_; }        // nz
    std::size_t columns() const { return columns_; }  // nx
    std::size_t size() const { return rows_ * columns_; }
    // Whether the grid holds only its outer lines.
    bool outer_only() const { return rule_ != nullptr; }

    // On a grid that holds its outer lines only, a reference to an inner sample, a row and
    // the values make it compute and hold every value from then on; views of its lines taken
    // before then no longer see the grid.
    double& operator()(std::size_t z, std::size_t x) {
        if (rule_) [[unlikely]]
            return held(z, x);
        return values_[z * columns_ + x];
    }
    double operator()(std::size_t z, std::size_t x) const {
        if (rule_) [[unlikely]]
            return computed(z, x);
        return values_[z * columns_ + x];
    }
    double* row(std::size_t z) {
        hold_all();
        return values_.data() + z * columns_;
    }
    const double* row(std::size_t z) const {
        hold_all();
        return values_.data() + z * columns_;
    }
    GridValues& values() {
        hold_all();
        return values_;
    }
    const GridValues& values() const {
        hold_all();
        return values_;
    }

    // Row 0 or the last row, west to east; column 0 or the last column, north to south.
    GridLine<double> outer_row(bool last);
    GridLine<const double> outer_row(bool last) const;
    GridLine<double> outer_column(bool last);
    GridLine<const double> outer_column(bool last) const;

    // Whether every value is finite; a grid that holds its outer lines only is checked
    // without holding its inner values.
    bool all_finite() const;

    // Same shape and the same value at every sample, however held.
    friend bool operator==(const Grid& a, const Grid& b);

private:
    void hold_all() const {
        if (rule_) [[unlikely]]
            compute_inner();
    }
    double& held(std::size_t z, std::size_t x);
    double computed(std::size_t z, std::size_t x) const;
    // Where sample (z, x) of the outer lines is kept, or null for an inner sample.
    double* outer_sample(std::size_t z, std::size_t x) const;
    void compute_inner() const;

    std::size_t rows_ = 0;
    std::size_t columns_ = 0;
    // Holding every value is an unseen change of representation, which a const read may make.
    mutable GridValues values_;
    // With a rule: row 0, the last row, then column 0 and the last column without their first
    // and last samples.
    mutable std::vector<double> outer_;
    mutable std::shared_ptr<const GridRule> rule_;
};

}  // namespace veldrane::contracts
