// A transition strip: along every line across the gap, the cubic Hermite curve that leaves
// the first source's edge with its height and across slope and reaches the second's with
// its own; the along derivative is interpolated the same way with the mixed derivatives as
// tangents. Values go straight into the final grids, transposed on the fly for axis "x".
#include <array>
#include <cassert>
#include <memory>
#include <string>
#include <vector>

#include "contracts/interrupt.hpp"
#include "geometry/constructors.hpp"
#include "geometry/hermite.hpp"

namespace veldrane::geometry {

namespace {

using contracts::Grid;
using Column = std::array<double, 4>;

std::vector<Column> columns_of(const Grid& matrix) {
    std::vector<Column> columns(matrix.columns());
    for (std::size_t j = 0; j < columns.size(); ++j)
        for (std::size_t i = 0; i < 4; ++i) columns[j][i] = matrix(i, j);
    return columns;
}

// Four-term sum in ascending i, the one order used for every strip sample.
inline double weigh(const Column& w, const Column& h) {
    return w[0] * h[0] + w[1] * h[1] + w[2] * h[2] + w[3] * h[3];
}

}  // namespace

Patch strip_patch(const Patch& first, const Patch& second, std::string_view axis, double spacing,
                  std::int64_t cells) {
    assert(axis == "x" || axis == "z");
    const bool along_x = axis == "x";
    const Side side_a = along_x ? Side::east : Side::south;
    const Side side_b = along_x ? Side::west : Side::north;
    const double width = static_cast<double>(cells) * spacing;

    const auto& first_across = along_x ? *first.dx : *first.dz;
    const auto& second_across = along_x ? *second.dx : *second.dz;
    const auto& first_along = along_x ? *first.dz : *first.dx;
    const auto& second_along = along_x ? *second.dz : *second.dx;
    const ConstEdgeView h0 = edge(*first.heights, side_a), h1 = edge(*second.heights, side_b);
    const ConstEdgeView a0 = edge(first_across, side_a), a1 = edge(second_across, side_b);
    const ConstEdgeView g0 = edge(first_along, side_a), g1 = edge(second_along, side_b);
    const ConstEdgeView m0 = edge(*first.dxz, side_a), m1 = edge(*second.dxz, side_b);
    const std::size_t n = h0.size();

    const std::vector<double> t = gap_parameters(cells);
    const std::vector<Column> b = columns_of(basis(t));
    const std::vector<Column> d = columns_of(basis_derivative(t));
    const std::size_t m = t.size();

    const std::size_t rows = along_x ? n : m;
    const std::size_t columns = along_x ? m : n;
    auto heights = std::make_shared<Grid>(rows, columns, contracts::UNFILLED);
    auto across = std::make_shared<Grid>(rows, columns, contracts::UNFILLED);
    auto along = std::make_shared<Grid>(rows, columns, contracts::UNFILLED);
    auto mixed = std::make_shared<Grid>(rows, columns, contracts::UNFILLED);

    // The value and tangent stacks, one column per edge position.
    std::vector<Column> p(n), q(n);
    for (std::size_t k = 0; k < n; ++k) {
        p[k] = {h0[k], h1[k], width * a0[k], width * a1[k]};
        q[k] = {g0[k], g1[k], width * m0[k], width * m1[k]};
    }
    auto fill = [&](std::size_t k, std::size_t j, std::size_t row, std::size_t column) {
        (*heights)(row, column) = weigh(p[k], b[j]);
        (*across)(row, column) = weigh(p[k], d[j]) / width;
        (*along)(row, column) = weigh(q[k], b[j]);
        (*mixed)(row, column) = weigh(q[k], d[j]) / width;
    };
    if (along_x) {
        for (std::size_t k = 0; k < n; ++k) {
            contracts::check_interrupt();
            for (std::size_t j = 0; j < m; ++j) fill(k, j, k, j);
        }
    } else {
        for (std::size_t j = 0; j < m; ++j) {
            contracts::check_interrupt();
            for (std::size_t k = 0; k < n; ++k) fill(k, j, j, k);
        }
    }

    Patch patch;
    patch.kind = PatchKind::transition;
    if (along_x) {
        patch.lattice_row = first.lattice_row;
        patch.lattice_column = first.lattice_column + 1;
        patch.grid_x = first.grid_x + static_cast<std::int64_t>(first.nx()) - 1;
        patch.grid_z = first.grid_z;
        patch.dx = std::move(across);
        patch.dz = std::move(along);
    } else {
        patch.lattice_row = first.lattice_row + 1;
        patch.lattice_column = first.lattice_column;
        patch.grid_x = first.grid_x;
        patch.grid_z = first.grid_z + static_cast<std::int64_t>(first.nz()) - 1;
        patch.dx = std::move(along);
        patch.dz = std::move(across);
    }
    patch.identifier =
        "strip-" + std::to_string(patch.lattice_row) + "-" + std::to_string(patch.lattice_column);
    patch.heights = std::move(heights);
    patch.dxz = std::move(mixed);
    return patch;
}

}  // namespace veldrane::geometry
