// A dense two-dimensional array of doubles indexed [z][x]: row 0 is the north edge,
// column 0 the west edge. Heights and their derivatives are grids of one shape.
#pragma once

#include <cstddef>
#include <vector>

#include "contracts/large_buffer.hpp"

namespace veldrane::contracts {

// Grids of a large world hold megabytes each: their values come from the huge-page path.
using GridValues = std::vector<double, LargeAllocator<double>>;

// Asks for a grid whose values are left unset, for a caller that writes every one of them.
struct Unfilled {};
inline constexpr Unfilled UNFILLED{};

class Grid {
public:
    Grid() = default;
    Grid(std::size_t rows, std::size_t columns, double fill = 0.0)
        : rows_(rows), columns_(columns), values_(rows * columns, fill) {}
    Grid(std::size_t rows, std::size_t columns, Unfilled) : rows_(rows), columns_(columns), values_(rows * columns) {}

    std::size_t rows() const { return rows_; }        // nz
    std::size_t columns() const { return columns_; }  // nx
    std::size_t size() const { return values_.size(); }

    double& operator()(std::size_t z, std::size_t x) { return values_[z * columns_ + x]; }
    double operator()(std::size_t z, std::size_t x) const { return values_[z * columns_ + x]; }
    double* row(std::size_t z) { return values_.data() + z * columns_; }
    const double* row(std::size_t z) const { return values_.data() + z * columns_; }

    GridValues& values() { return values_; }
    const GridValues& values() const { return values_; }

    friend bool operator==(const Grid&, const Grid&) = default;

private:
    std::size_t rows_ = 0;
    std::size_t columns_ = 0;
    GridValues values_;
};

}  // namespace veldrane::contracts
