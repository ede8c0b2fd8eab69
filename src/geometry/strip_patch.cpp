// A transition strip: along every line across the gap, the cubic Hermite curve that leaves
// the first source's edge with its height and across slope and reaches the second's with
// its own; the along derivative is interpolated the same way with the mixed derivatives as
// tangents. Heights go straight into their grid, transposed on the fly for axis "x"; the
// derivative grids hold their outer lines only and compute any other value from the stacks.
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

// What every sample of a strip is made from: the value and tangent stacks, one column per
// edge position k, and the basis and its derivative, one column per gap parameter j.
struct Stacks {
    std::vector<Column> p, q, b, d;
    double width;
    bool along_x;  // rows run along the edge (k) and columns across the gap (j)
};

enum class Derivative { across, along, mixed };

class StripDerivative final : public contracts::GridRule {
public:
    StripDerivative(std::shared_ptr<const Stacks> stacks, Derivative derivative)
        : s_(std::move(stacks)), derivative_(derivative) {}

    double value(std::size_t z, std::size_t x) const override {
        return s_->along_x ? at(z, x) : at(x, z);
    }
    void fill_row(std::size_t z, std::size_t first, std::size_t end, double* out) const override {
        for (std::size_t x = first; x < end; ++x) out[x] = value(z, x);
    }

private:
    double at(std::size_t k, std::size_t j) const {
        switch (derivative_) {
            case Derivative::across: return weigh(s_->p[k], s_->d[j]) / s_->width;
            case Derivative::along: return weigh(s_->q[k], s_->b[j]);
            case Derivative::mixed: return weigh(s_->q[k], s_->d[j]) / s_->width;
        }
        return 0.0;
    }

    std::shared_ptr<const Stacks> s_;
    Derivative derivative_;
};

}  // namespace

Patch strip_patch(const Patch& first, const Patch& second, std::string_view axis, double spacing,
                  std::int64_t cells) {
    assert(axis == "x" || axis == "z");
    const bool along_x = axis == "x";
    const Side side_a = along_x ? Side::east : Side::south;
    const Side side_b = along_x ? Side::west : Side::north;

    const auto& first_across = along_x ? *first.dx : *first.dz;
    const auto& second_across = along_x ? *second.dx : *second.dz;
    const auto& first_along = along_x ? *first.dz : *first.dx;
    const auto& second_along = along_x ? *second.dz : *second.dx;
    const ConstEdgeView h0 = edge(*first.heights, side_a), h1 = edge(*second.heights, side_b);
    const ConstEdgeView a0 = edge(first_across, side_a), a1 = edge(second_across, side_b);
    const ConstEdgeView g0 = edge(first_along, side_a), g1 = edge(second_along, side_b);
    const ConstEdgeView m0 = edge(*first.dxz, side_a), m1 = edge(*second.dxz, side_b);
    const std::size_t n = h0.size();

    auto stacks = std::make_shared<Stacks>();
    const double width = static_cast<double>(cells) * spacing;
    stacks->width = width;
    stacks->along_x = along_x;
    const std::vector<double> t = gap_parameters(cells);
    stacks->b = columns_of(basis(t));
    stacks->d = columns_of(basis_derivative(t));
    const std::size_t m = t.size();
    // The value and tangent stacks, one column per edge position.
    stacks->p.resize(n);
    stacks->q.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        stacks->p[k] = {h0[k], h1[k], width * a0[k], width * a1[k]};
        stacks->q[k] = {g0[k], g1[k], width * m0[k], width * m1[k]};
    }

    const std::size_t rows = along_x ? n : m;
    const std::size_t columns = along_x ? m : n;
    auto heights = std::make_shared<Grid>(rows, columns, contracts::UNFILLED);
    const std::vector<Column>& p = stacks->p;
    const std::vector<Column>& b = stacks->b;
    for (std::size_t row = 0; row < rows; ++row) {
        contracts::check_interrupt();
        double* out = heights->row(row);
        if (along_x) {
            for (std::size_t j = 0; j < m; ++j) out[j] = weigh(p[row], b[j]);
        } else {
            for (std::size_t k = 0; k < n; ++k) out[k] = weigh(p[k], b[row]);
        }
    }
    const auto derivative = [&](Derivative which) {
        return std::make_shared<Grid>(rows, columns, std::make_shared<const StripDerivative>(stacks, which));
    };
    auto across = derivative(Derivative::across);
    auto along = derivative(Derivative::along);
    auto mixed = derivative(Derivative::mixed);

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
