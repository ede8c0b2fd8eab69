// Grids that hold their outer lines only: the lines are computed by the rule when the grid
// is made and kept in one small vector; every other sample is asked of the rule.
#include "contracts/grid.hpp"

#include <algorithm>
#include <cmath>
#include <span>

namespace veldrane::contracts {

// Columns are absolute indices into `out`, so a caller passes the start of a full-width row even
// when it asks for a part of it.
void GridRule::fill_row(std::size_t z, std::size_t first, std::size_t end, double* out) const {
    for (std::size_t x = first; x < end; ++x) out[x] = value(z, x);
}

// One row buffer is reused throughout. It spans all columns because fill_row writes at absolute
// positions: with 5 columns it fills slots 1 to 3 and leaves 0 and 4 unread. The scan stops after
// the first row that has a non-finite value.
bool GridRule::inner_finite(std::size_t rows, std::size_t columns) const {
    if (rows < 3 || columns < 3) return true;
    std::vector<double> row(columns);
    for (std::size_t z = 1; z + 1 < rows; ++z) {
        fill_row(z, 1, columns - 1, row.data());
        bool finite = true;
        for (std::size_t x = 1; x + 1 < columns; ++x) finite &= std::isfinite(row[x]);
        if (!finite) return false;
    }
    return true;
}

Grid::Grid(std::size_t rows, std::size_t columns, std::shared_ptr<const GridRule> rule)
    : rows_(rows), columns_(columns) {
    // With a single row, rows - 2 below would wrap around in std::size_t, so small grids take the
    // dense form. rule_ stays null here, which is how the other methods know to read values_.
    if (rows < 3 || columns < 3) {
        values_.resize(rows * columns);
        for (std::size_t z = 0; z < rows; ++z) rule->fill_row(z, 0, columns, values_.data() + z * columns);
        return;
    }
    // For 4 rows and 5 columns this is 14 slots: row 0 in 0 to 4, row 3 in 5 to 9, the inner west
    // samples in 10 and 11, the inner east samples in 12 and 13. Corners are stored once, with
    // their rows.
    outer_.resize(2 * columns + 2 * (rows - 2));
    rule->fill_row(0, 0, columns, outer_.data());
    rule->fill_row(rows - 1, 0, columns, outer_.data() + columns);
    double* const west = outer_.data() + 2 * columns;
    double* const east = west + (rows - 2);
    for (std::size_t z = 1; z + 1 < rows; ++z) {
        west[z - 1] = rule->value(z, 0);
        east[z - 1] = rule->value(z, columns - 1);
    }
    rule_ = std::move(rule);
}

// Valid only while rule_ is set, since compute_inner() empties outer_. Rows are tested before
// columns so that corners resolve to the row slots, and z - 1 is reached only for z of at least 1.
// In a grid of 4 by 5, sample (2, 4) gives 10 + 2 + 1 = slot 13.
double* Grid::outer_sample(std::size_t z, std::size_t x) const {
    double* const base = outer_.data();
    if (z == 0) return base + x;
    if (z + 1 == rows_) return base + columns_ + x;
    if (x == 0) return base + 2 * columns_ + (z - 1);
    if (x + 1 == columns_) return base + 2 * columns_ + (rows_ - 2) + (z - 1);
    return nullptr;
}

// Writing an outer sample keeps the compact form; asking for an inner one switches the grid to the
// dense form first, since a reference needs storage behind it.
double& Grid::held(std::size_t z, std::size_t x) {
    if (double* outer = outer_sample(z, x)) return *outer;
    compute_inner();
    return values_[z * columns_ + x];
}

double Grid::computed(std::size_t z, std::size_t x) const {
    if (const double* outer = outer_sample(z, x)) return *outer;
    return rule_->value(z, x);
}

// Builds the dense form in a local buffer, so an exception from the allocation or the rule leaves
// the grid as it was. Outer samples are copied from outer_ instead of being asked of the rule
// again, because they may have been rewritten since construction.
void Grid::compute_inner() const {
    GridValues all(rows_ * columns_);
    for (std::size_t z = 0; z < rows_; ++z) {
        double* row = all.data() + z * columns_;
        if (z == 0 || z + 1 == rows_) {
            std::copy_n(outer_sample(z, 0), columns_, row);
            continue;
        }
        rule_->fill_row(z, 1, columns_ - 1, row);
        row[0] = *outer_sample(z, 0);
        row[columns_ - 1] = *outer_sample(z, columns_ - 1);
    }
    // The loop above still reads outer_ and rule_, so they are given up only once the dense values
    // are complete. Clearing rule_ is what turns later reads to values_.
    values_ = std::move(all);
    outer_ = {};
    rule_.reset();
}

GridLine<double> Grid::outer_row(bool last) {
    double* first = rule_ ? outer_sample(last ? rows_ - 1 : 0, 0) : values_.data() + (last ? rows_ - 1 : 0) * columns_;
    return {first, first + 1, 1, first + (columns_ - 1), columns_};
}

// The const_cast changes nothing in the grid: the other overload just forms pointers and never
// triggers compute_inner().
GridLine<const double> Grid::outer_row(bool last) const {
    const GridLine<double> line = const_cast<Grid&>(*this).outer_row(last);
    return {line.first, line.inside, line.stride, line.last, line.count};
}

GridLine<double> Grid::outer_column(bool last) {
    const std::size_t x = last ? columns_ - 1 : 0;
    if (!rule_) {
        double* first = values_.data() + x;
        const auto stride = static_cast<std::ptrdiff_t>(columns_);
        return {first, first + stride, stride, first + (rows_ - 1) * columns_, rows_};
    }
    // The corners lie in the row slots, apart from the rest of the column, which is why a line
    // carries `first` and `last` separately. For the west column of a 4 by 5 grid they are slots 0
    // and 5, with the inside at 10 and 11.
    return {outer_sample(0, x), outer_sample(1, x), 1, outer_sample(rows_ - 1, x), rows_};
}

GridLine<const double> Grid::outer_column(bool last) const {
    const GridLine<double> line = const_cast<Grid&>(*this).outer_column(last);
    return {line.first, line.inside, line.stride, line.last, line.count};
}

bool Grid::all_finite() const {
    // No early exit: the loop stays free of branches, and a grid is finite far more often.
    bool finite = true;
    // The two vectors have different allocators and so different types; the spans give the loop
    // one type without copying.
    for (double value : rule_ ? std::span<const double>(outer_) : std::span<const double>(values_))
        finite &= std::isfinite(value);
    return finite && (!rule_ || rule_->inner_finite(rows_, columns_));
}

bool operator==(const Grid& a, const Grid& b) {
    if (a.rows_ != b.rows_ || a.columns_ != b.columns_) return false;
    if (!a.rule_ && !b.rule_) return a.values_ == b.values_;
    // Both grids are const here, so inner samples are computed one at a time and neither grid
    // changes its form. As in the dense comparison, a NaN makes grids unequal.
    for (std::size_t z = 0; z < a.rows_; ++z)
        for (std::size_t x = 0; x < a.columns_; ++x)
            if (!(a(z, x) == b(z, x))) return false;
    return true;
}

}  // namespace veldrane::contracts
