// A strided view of one line on a grid's side; writing through it writes into the grid.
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
    BasicEdgeView(Value* first, std::size_t count, std::ptrdiff_t stride)
        : first_(first), count_(count), stride_(stride) {}
    // A writable view reads as a read-only one.
    template <class Other>
        requires std::is_convertible_v<Other*, Value*>
    BasicEdgeView(const BasicEdgeView<Other>& other)
        : first_(other.data()), count_(other.size()), stride_(other.stride()) {}

    Value* data() const { return first_; }
    std::ptrdiff_t stride() const { return stride_; }

    std::size_t size() const { return count_; }
    Value& operator[](std::size_t i) const {
        assert(i < count_);
        return first_[static_cast<std::ptrdiff_t>(i) * stride_];
    }

private:
    Value* first_;
    std::size_t count_;
    std::ptrdiff_t stride_;
};

using EdgeView = BasicEdgeView<double>;
using ConstEdgeView = BasicEdgeView<const double>;

// The grid's line on a side: north is row 0 and south the last row, both west to east;
// west is column 0 and east the last column, both north to south. The grid must not be
// empty.
EdgeView edge(contracts::Grid& grid, Side side);
ConstEdgeView edge(const contracts::Grid& grid, Side side);

}  // namespace veldrane::geometry
