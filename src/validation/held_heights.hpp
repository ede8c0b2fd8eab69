// What validation keeps of a patch's heights once its file is read, when the caller does not
// keep whole grids: the four outer lines (the boundaries compare them), the rows near the
// points where a source's scenery is sampled, and a way back to the rest. The file is read
// once; the rows go through a ring of two and are kept only where asked for.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "contracts/grid.hpp"

namespace veldrane::validation {

// Collects the kept lines of a grid from its rows as they are read, north first, and makes
// the grid that holds only them.
class HeldLines {
public:
    // rows and columns: the grid's shape (at least 2 by 2); wanted: indices of the inner rows
    // to keep, in any order.
    HeldLines(std::size_t rows, std::size_t columns, const std::vector<std::size_t>& wanted);

    // Room for row z: a ring of two rows, so that row z - 1 stays in place while row z is read.
    double* place(std::size_t z) { return ring_.data() + (z % 2) * columns_; }
    // Row z, read in full at place(z): the parts of it that are kept.
    void take(std::size_t z, const double* row);

    // The grid of the taken rows (all of them taken), holding its outer lines; an inner value
    // of a kept row is read from it, any other is asked of `whole`, called at most once, which
    // gives the grid as read (a file read again is held to its digest there). The ring, and
    // the last row in it, stay until this is destroyed.
    contracts::Grid grid(std::function<contracts::Grid()> whole) &&;

private:
    std::size_t rows_;
    std::size_t columns_;
    std::vector<double> ring_;
    std::vector<std::size_t> row_slot_;  // per row, its place in kept_ plus one, or 0
    std::vector<double> north_, south_, west_, east_;
    std::vector<double> kept_;  // the kept inner rows, in the order they were read
};

// The rows around local positions z_m (metres south of the northwest sample) at which a
// surface of `rows` rows, `spacing` apart, is sampled: each cell's two rows and one more on
// either side, for any rounding of the position. Only inner rows are named.
std::vector<std::size_t> rows_near(const std::vector<double>& z_m, double spacing, std::size_t rows);

}  // namespace veldrane::validation
