// Cubic Hermite basis on [0, 1] and the parameters at which a gap is sampled.
#pragma once

#include <cstdint>
#include <vector>

#include "contracts/grid.hpp"

namespace veldrane::geometry {

// t_j = j * (1 / cells) for j = 0 .. cells, with t_cells exactly 1.
std::vector<double> gap_parameters(std::int64_t cells);

// 4 by n: row i holds H_i at each parameter (value at 0, value at 1, tangent at 0, tangent
// at 1). Exactly 1,0,0,0 at t = 0 and 0,1,0,0 at t = 1.
contracts::Grid basis(const std::vector<double>& t);
// 4 by n: row i holds H_i'. Exactly 0,0,1,0 at t = 0 and 0,0,0,1 at t = 1.
contracts::Grid basis_derivative(const std::vector<double>& t);

}  // namespace veldrane::geometry
