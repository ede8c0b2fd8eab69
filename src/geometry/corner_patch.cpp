// A corner patch: the bicubic Hermite patch whose corners carry the four sources' nearest
// corner heights, slopes and mixed derivatives; its edges are the cubics that the adjacent
// strips hold along the same edges. Heights are computed whole; the derivative grids hold
// their outer lines only and compute any other value from the corner matrix.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "geometry/constructors.hpp"
#include "geometry/hermite.hpp"

namespace veldrane::geometry {

namespace {

using contracts::Grid;
using Matrix = std::array<std::array<double, 4>, 4>;

// Places one source's corner sample at matrix position (ix, iz): rows hold the z roles,
// columns the x roles.
void place(Matrix& m, const Patch& source, std::size_t row, std::size_t column, std::size_t ix,
           std::size_t iz, double width, double width_squared) {
    m[iz][ix] = (*source.heights)(row, column);
    m[iz][ix + 2] = width * (*source.dx)(row, column);
    m[iz + 2][ix] = width * (*source.dz)(row, column);
    m[iz + 2][ix + 2] = width_squared * (*source.dxz)(row, column);
}

// Row j of (W^T M): sum over a of W[a][j] * M[a][c], a ascending.
std::array<double, 4> left_product(const Grid& w, std::size_t j, const Matrix& m) {
    std::array<double, 4> r;
    for (std::size_t c = 0; c < 4; ++c)
        r[c] = w(0, j) * m[0][c] + w(1, j) * m[1][c] + w(2, j) * m[2][c] + w(3, j) * m[3][c];
    return r;
}

// (row of W^T M) times column k of V, c ascending.
inline double right_product(const std::array<double, 4>& r, const Grid& v, std::size_t k) {
    return r[0] * v(0, k) + r[1] * v(1, k) + r[2] * v(2, k) + r[3] * v(3, k);
}

// What every sample of a corner patch is made from: the corner matrix and the basis and its
// derivative at the gap parameters.
struct Corners {
    Matrix m;
    Grid b, d;
    double width, width_squared;
};

enum class Derivative { dx, dz, dxz };

class CornerDerivative final : public contracts::GridRule {
public:
    CornerDerivative(std::shared_ptr<const Corners> corners, Derivative derivative)
        : c_(std::move(corners)), derivative_(derivative) {}

    double value(std::size_t j, std::size_t k) const override {
        switch (derivative_) {
            case Derivative::dx: return right_product(left_product(c_->b, j, c_->m), c_->d, k) / c_->width;
            case Derivative::dz: return right_product(left_product(c_->d, j, c_->m), c_->b, k) / c_->width;
            case Derivative::dxz: return right_product(left_product(c_->d, j, c_->m), c_->d, k) / c_->width_squared;
        }
        return 0.0;
    }
    void fill_row(std::size_t j, std::size_t first, std::size_t end, double* out) const override {
        const bool along_z = derivative_ != Derivative::dx;
        const std::array<double, 4> row = left_product(along_z ? c_->d : c_->b, j, c_->m);
        const Grid& right = derivative_ == Derivative::dz ? c_->b : c_->d;
        const double divisor = derivative_ == Derivative::dxz ? c_->width_squared : c_->width;
        for (std::size_t k = first; k < end; ++k) out[k] = right_product(row, right, k) / divisor;
    }

private:
    std::shared_ptr<const Corners> c_;
    Derivative derivative_;
};

}  // namespace

Patch corner_patch(const Patch& nw, const Patch& ne, const Patch& sw, const Patch& se,
                   double spacing, std::int64_t cells) {
    const double width = spacing * static_cast<double>(cells);
    const double width_squared = width * width;  // formed before it scales dxz

    auto corners = std::make_shared<Corners>();
    Matrix& m = corners->m;
    m = {};
    place(m, nw, nw.nz() - 1, nw.nx() - 1, 0, 0, width, width_squared);
    place(m, ne, ne.nz() - 1, 0, 1, 0, width, width_squared);
    place(m, sw, 0, sw.nx() - 1, 0, 1, width, width_squared);
    place(m, se, 0, 0, 1, 1, width, width_squared);

    const std::vector<double> t = gap_parameters(cells);
    corners->b = basis(t);
    corners->d = basis_derivative(t);
    corners->width = width;
    corners->width_squared = width_squared;
    const Grid& b = corners->b;
    const std::size_t n = t.size();
    auto heights = std::make_shared<Grid>(n, n, contracts::UNFILLED);
    // Products from left to right: (B^T M) B here, (B^T M) D, (D^T M) B and (D^T M) D in the
    // derivatives.
    for (std::size_t j = 0; j < n; ++j) {
        const std::array<double, 4> bm = left_product(b, j, m);
        double* out = heights->row(j);
        for (std::size_t k = 0; k < n; ++k) out[k] = right_product(bm, b, k);
    }
    const auto derivative = [&](Derivative which) {
        return std::make_shared<Grid>(n, n, std::make_shared<const CornerDerivative>(corners, which));
    };
    auto dx = derivative(Derivative::dx);
    auto dz = derivative(Derivative::dz);
    auto dxz = derivative(Derivative::dxz);

    Patch patch;
    patch.kind = PatchKind::corner;
    patch.lattice_row = nw.lattice_row + 1;
    patch.lattice_column = nw.lattice_column + 1;
    patch.identifier =
        "corner-" + std::to_string(patch.lattice_row) + "-" + std::to_string(patch.lattice_column);
    patch.grid_x = nw.grid_x + static_cast<std::int64_t>(nw.nx()) - 1;
    patch.grid_z = nw.grid_z + static_cast<std::int64_t>(nw.nz()) - 1;
    patch.heights = std::move(heights);
    patch.dx = std::move(dx);
    patch.dz = std::move(dz);
    patch.dxz = std::move(dxz);
    return patch;
}

}  // namespace veldrane::geometry
