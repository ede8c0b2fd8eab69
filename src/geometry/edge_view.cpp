// Edges as views of the lines where the grid holds them.
#include "geometry/edge_view.hpp"

namespace veldrane::geometry {

namespace {

// One body serves both overloads: GridType carries the constness of the grid, and View must be
// constructible from the line that grid hands out.
template <class GridType, class View>
View make_edge(GridType& grid, Side side) {
    assert(grid.rows() > 0 && grid.columns() > 0);
    switch (side) {
        // The flag picks the far line: false gives row or column 0, true the last one.
        case Side::north: return View(grid.outer_row(false));
        case Side::south: return View(grid.outer_row(true));
        case Side::west: return View(grid.outer_column(false));
        case Side::east: return View(grid.outer_column(true));
    }
    return View(grid.outer_row(false));
}

}  // namespace

EdgeView edge(contracts::Grid& grid, Side side) { return make_edge<contracts::Grid, EdgeView>(grid, side); }

ConstEdgeView edge(const contracts::Grid& grid, Side side) {
    return make_edge<const contracts::Grid, ConstEdgeView>(grid, side);
}

}  // namespace veldrane::geometry
