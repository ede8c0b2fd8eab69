// A source patch: the bundle's own heights with derivatives by finite differences,
// second-order central inside and first-order one-sided at both ends of each axis. Strips,
// corner patches, seams and boundaries read the derivatives along the patch's sides alone,
// so the derivative grids hold their outer lines only; any other value is a difference of a
// few heights, computed again when it is asked for.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "contracts/interrupt.hpp"
#include "geometry/constructors.hpp"

namespace veldrane::geometry {

namespace {

using contracts::Grid;

// The heights and spacing that all three derivatives of a source come from.
struct Differences {
    std::shared_ptr<const Grid> heights;
    double spacing;
    double two_spacing;  // formed before the division, as the scheme fixes

    // Along the column index (x) in row z.
    double along_x(std::size_t z, std::size_t x) const {
        const double* h = heights->row(z);
        const std::size_t n = heights->columns();
        if (x == 0) return (h[1] - h[0]) / spacing;
        if (x + 1 == n) return (h[n - 1] - h[n - 2]) / spacing;
        return (h[x + 1] - h[x - 1]) / two_spacing;
    }

    // The rows a difference along z at row z takes, and its divisor.
    struct Step {
        std::size_t ahead;
        std::size_t behind;
        double divisor;
    };
    Step step(std::size_t z) const {
        const bool first = z == 0;
        const bool last = z + 1 == heights->rows();
        return {last ? z : z + 1, first ? z : z - 1, first || last ? spacing : two_spacing};
    }

    // Whether every difference of two heights divided by the spacing or twice the spacing is
    // finite, without computing them: with finite heights at most m in magnitude, rounding
    // keeps each at most 2m / spacing. Found once for dx and dz together.
    bool bounded() const {
        if (!bound_holds) {
            double largest = 0.0;
            bool finite = true;
            for (double h : heights->values()) {
                finite &= std::isfinite(h);
                largest = std::max(largest, std::fabs(h));
            }
            bound_holds = finite && spacing > 0.0 && std::isfinite(2.0 * largest / spacing);
        }
        return *bound_holds;
    }
    mutable std::optional<bool> bound_holds;
};

enum class Derivative { dx, dz, dxz };

class SourceDerivative final : public contracts::GridRule {
public:
    SourceDerivative(std::shared_ptr<const Differences> differences, Derivative derivative)
        : d_(std::move(differences)), derivative_(derivative) {}

    double value(std::size_t z, std::size_t x) const override {
        switch (derivative_) {
            case Derivative::dx: return d_->along_x(z, x);
            case Derivative::dz: {
                const auto [ahead, behind, divisor] = d_->step(z);
                return ((*d_->heights)(ahead, x) - (*d_->heights)(behind, x)) / divisor;
            }
            case Derivative::dxz: {
                // The derivative along z of dx.
                const auto [ahead, behind, divisor] = d_->step(z);
                return (d_->along_x(ahead, x) - d_->along_x(behind, x)) / divisor;
            }
        }
        return 0.0;
    }

    void fill_row(std::size_t z, std::size_t first, std::size_t end, double* out) const override {
        contracts::check_interrupt();
        const auto [ahead, behind, divisor] = d_->step(z);
        switch (derivative_) {
            case Derivative::dx: {
                const double* __restrict h = d_->heights->row(z);
                const double two_spacing = d_->two_spacing;
                const std::size_t inner_end = std::min(end, d_->heights->columns() - 1);
                for (std::size_t x = std::max<std::size_t>(first, 1); x < inner_end; ++x)
                    out[x] = (h[x + 1] - h[x - 1]) / two_spacing;
                if (first == 0) out[0] = d_->along_x(z, 0);
                if (end == d_->heights->columns()) out[end - 1] = d_->along_x(z, end - 1);
                return;
            }
            case Derivative::dz: {
                const double* __restrict a = d_->heights->row(ahead);
                const double* __restrict b = d_->heights->row(behind);
                for (std::size_t x = first; x < end; ++x) out[x] = (a[x] - b[x]) / divisor;
                return;
            }
            case Derivative::dxz:
                for (std::size_t x = first; x < end; ++x)
                    out[x] = (d_->along_x(ahead, x) - d_->along_x(behind, x)) / divisor;
                return;
        }
    }

    bool inner_finite(std::size_t rows, std::size_t columns) const override {
        if (derivative_ != Derivative::dxz && d_->bounded()) return true;
        return GridRule::inner_finite(rows, columns);
    }

private:
    std::shared_ptr<const Differences> d_;
    Derivative derivative_;
};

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
    const auto differences =
        std::make_shared<const Differences>(Differences{bundle.heights, spacing, 2.0 * spacing, {}});
    const auto derivative = [&](Derivative which) {
        return std::make_shared<Grid>(heights.rows(), heights.columns(),
                                      std::make_shared<const SourceDerivative>(differences, which));
    };
    patch.dx = derivative(Derivative::dx);
    patch.dz = derivative(Derivative::dz);
    patch.dxz = derivative(Derivative::dxz);
    patch.source_id = bundle.identifier;
    return patch;
}

}  // namespace veldrane::geometry
