// Hermite basis by Horner's rule on the polynomials as written: at t = 0 and t = 1 every
// product and sum is exact, so the end values are exactly 0 and 1.
#include "geometry/hermite.hpp"

#include <cassert>

namespace veldrane::geometry {

std::vector<double> gap_parameters(std::int64_t cells) {
    assert(cells >= 1);
    const double step = 1.0 / static_cast<double>(cells);
    std::vector<double> t(static_cast<std::size_t>(cells) + 1);
    for (std::int64_t j = 0; j < cells; ++j) t[static_cast<std::size_t>(j)] = static_cast<double>(j) * step;
    t.back() = 1.0;
    return t;
}

contracts::Grid basis(const std::vector<double>& t) {
    contracts::Grid b(4, t.size());
    for (std::size_t j = 0; j < t.size(); ++j) {
        const double x = t[j];
        b(0, j) = ((2.0 * x - 3.0) * x) * x + 1.0;  // 2t^3 - 3t^2 + 1
        b(1, j) = ((-2.0 * x + 3.0) * x) * x;       // -2t^3 + 3t^2
        b(2, j) = ((x - 2.0) * x + 1.0) * x;        // t^3 - 2t^2 + t
        b(3, j) = ((x - 1.0) * x) * x;              // t^3 - t^2
    }
    return b;
}

contracts::Grid basis_derivative(const std::vector<double>& t) {
    contracts::Grid d(4, t.size());
    for (std::size_t j = 0; j < t.size(); ++j) {
        const double x = t[j];
        d(0, j) = (6.0 * x - 6.0) * x;         // 6t^2 - 6t
        d(1, j) = (-6.0 * x + 6.0) * x;        // -6t^2 + 6t
        d(2, j) = (3.0 * x - 4.0) * x + 1.0;   // 3t^2 - 4t + 1
        d(3, j) = (3.0 * x - 2.0) * x;         // 3t^2 - 2t
    }
    return d;
}

}  // namespace veldrane::geometry
