// A source patch: the bundle's own heights with derivatives by finite differences,
// second-order central inside and first-order one-sided at both ends of each axis.
#include <memory>
#include <string>

#include "contracts/interrupt.hpp"
#include "geometry/constructors.hpp"

namespace veldrane::geometry {

namespace {

using contracts::Grid;

// Derivative along the column index (x) of every row.
void differentiate_along_x(const Grid& in, double spacing, Grid& out) {
    const std::size_t n = in.columns();
    const double two_spacing = 2.0 * spacing;  // formed before the division, as the scheme fixes
    for (std::size_t z = 0; z < in.rows(); ++z) {
        contracts::check_interrupt();
        const double* __restrict h = in.row(z);
        double* __restrict d = out.row(z);
        d[0] = (h[1] - h[0]) / spacing;
        for (std::size_t k = 1; k + 1 < n; ++k) d[k] = (h[k + 1] - h[k - 1]) / two_spacing;
        d[n - 1] = (h[n - 1] - h[n - 2]) / spacing;
    }
}

// Derivative along the row index (z), a whole row at a time.
void differentiate_along_z(const Grid& in, double spacing, Grid& out) {
    const std::size_t n = in.rows();
    const std::size_t columns = in.columns();
    const double two_spacing = 2.0 * spacing;
    for (std::size_t z = 0; z < n; ++z) {
        contracts::check_interrupt();
        const bool first = z == 0;
        const bool last = z + 1 == n;
        const double* __restrict ahead = in.row(last ? z : z + 1);
        const double* __restrict behind = in.row(first ? z : z - 1);
        const double divisor = first || last ? spacing : two_spacing;
        double* __restrict d = out.row(z);
        for (std::size_t x = 0; x < columns; ++x) d[x] = (ahead[x] - behind[x]) / divisor;
    }
}

}  // namespace

Patch source_patch(const bundle::Bundle& bundle, double spacing, std::int64_t gap_cells) {
    const Grid& heights = *bundle.heights;
    const auto nx = static_cast<std::int64_t>(heights.columns());
    const auto nz = static_cast<std::int64_t>(heights.rows());

    Patch patch;
    patch.identifier = "map-" + std::to_string(bundle.row) + "-" + std::to_string(bundle.column);
    patch.kind = PatchKind::source;
    patch.lattice_row = 2 * bundle.row;
    patch.lattice_column = 2 * bundle.column;
    patch.grid_x = bundle.column * (nx - 1 + gap_cells);
    patch.grid_z = bundle.row * (nz - 1 + gap_cells);
    patch.heights = bundle.heights;
    patch.dx = std::make_shared<Grid>(heights.rows(), heights.columns(), contracts::UNFILLED);
    patch.dz = std::make_shared<Grid>(heights.rows(), heights.columns(), contracts::UNFILLED);
    patch.dxz = std::make_shared<Grid>(heights.rows(), heights.columns(), contracts::UNFILLED);
    differentiate_along_x(heights, spacing, *patch.dx);
    differentiate_along_z(heights, spacing, *patch.dz);
    differentiate_along_z(*patch.dx, spacing, *patch.dxz);
    patch.source_id = bundle.identifier;
    return patch;
}

}  // namespace veldrane::geometry
