// Edges as strided views into the grid's row-major storage.
#include "geometry/edge_view.hpp"

namespace veldrane::geometry {

namespace {

template <class GridType, class View>
View make_edge(GridType& grid, Side side) {
    assert(grid.rows() > 0 && grid.columns() > 0);
    const std::size_t rows = grid.rows();
    const std::size_t columns = grid.columns();
    const auto stride = static_cast<std::ptrdiff_t>(columns);
    switch (side) {
        case Side::north: return View(grid.row(0), columns, 1);
        case Side::south: return View(grid.row(rows - 1), columns, 1);
        case Side::west: return View(grid.row(0), rows, stride);
        case Side::east: return View(grid.row(0) + (columns - 1), rows, stride);
    }
    return View(grid.row(0), 0, 1);
}

}  // namespace

EdgeView edge(contracts::Grid& grid, Side side) {
    return make_edge<contracts::Grid, EdgeView>(grid, side);
}

ConstEdgeView edge(const contracts::Grid& grid, Side side) {
    return make_edge<const contracts::Grid, ConstEdgeView>(grid, side);
}

}  // namespace veldrane::geometry
