// A view of one line on a grid's side; writing through it writes into the grid.
#pragma once

#include <cassert>
#include <cstddef>
#include <type_traits>

#include "contracts/grid.hpp"
#include "geometry/side.hpp"

namespace veldrane::geometry {

template <class Value>
class BasicEdgeView {
public:
    explicit BasicEdgeView(const contracts::GridLine<Value>& line) : line_(line) {}
    // A writable view reads as a read-only one.
    template <class Other>
        requires std::is_convertible_v<Other*, Value*>
    BasicEdgeView(const BasicEdgeView<Other>& other)
        : line_{other.line().first, other.line().inside, other.line().stride, other.line().last, other.line().count} {}

    const contracts::GridLine<Value>& line() const { return line_; }

    std::size_t size() const { return line_.count; }
    Value& operator[](std::size_t i) const {
        assert(i < line_.count);
        // A grid that holds only its outer lines keeps the corners apart from the rest of a column.
        if (i == 0) return *line_.first;
        if (i + 1 == line_.count) return *line_.last;
        return line_.inside[static_cast<std::ptrdiff_t>(i - 1) * line_.stride];
    }

private:
    contracts::GridLine<Value> line_;
};

using EdgeView = BasicEdgeView<double>;
using ConstEdgeView = BasicEdgeView<const double>;

// The grid's line on a side: north is row 0 and south the last row, both west to east;
// west is column 0 and east the last column, both north to south. The grid must not be
// empty. On a grid that holds its outer lines only, the view sees those lines until the grid
// comes to hold every value.
EdgeView edge(contracts::Grid& grid, Side side);
ConstEdgeView edge(const contracts::Grid& grid, Side side);

}  // namespace veldrane::geometry
