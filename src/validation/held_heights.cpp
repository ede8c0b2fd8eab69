// Held lines of a grid: outer lines and chosen rows, copied out of a ring of two rows as the
// file goes by, so that reading a heightfield of millions of samples touches a few rows of
// fresh memory rather than the whole grid.
#include "validation/held_heights.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace veldrane::validation {
namespace {

// Answers a grid's value lookups from the held lines, and turns to a second reading only for an
// inner sample whose row was not kept.
class HeldRule final : public contracts::GridRule {
public:
    HeldRule(std::size_t rows, std::size_t columns, std::vector<std::size_t> row_slot, std::vector<double> north,
             std::vector<double> south, std::vector<double> west, std::vector<double> east, std::vector<double> kept,
             std::function<contracts::Grid()> whole)
        : rows_(rows), columns_(columns), row_slot_(std::move(row_slot)), north_(std::move(north)),
          south_(std::move(south)), west_(std::move(west)), east_(std::move(east)), kept_(std::move(kept)),
          whole_(std::move(whole)) {}

    // The outer rows are tested first, then the outer columns, so the slot lookup below sees inner
    // samples only. A corner lies in two lines, both filled from the same row, so either gives the
    // same value.
    double value(std::size_t z, std::size_t x) const override {
        if (z == 0) return north_[x];
        if (z + 1 == rows_) return south_[x];
        if (x == 0) return west_[z];
        if (x + 1 == columns_) return east_[z];
        // Slots count from one, leaving 0 for a row that was not kept: with 5 columns, slot 2 and
        // x = 3 read kept_[8].
        if (const std::size_t slot = row_slot_[z]) return kept_[(slot - 1) * columns_ + x];
        if (!read_again_) {
            if (!whole_) throw std::logic_error("inner heights of a patch were not kept");
            // The grid is stored before the callback is dropped, so a reading that throws leaves
            // both members as they were and the next lookup tries again. Later misses use the
            // stored grid.
            read_again_ = std::make_unique<contracts::Grid>(whole_());
            whole_ = nullptr;
        }
        return (*read_again_)(z, x);
    }

    // Every value came from the reader, which takes finite numbers only.
    bool inner_finite(std::size_t, std::size_t) const override { return true; }

private:
    std::size_t rows_;
    std::size_t columns_;
    std::vector<std::size_t> row_slot_;
    std::vector<double> north_, south_, west_, east_;
    std::vector<double> kept_;
    // Mutable, as is the grid below, because the const lookup fills one and clears the other.
    mutable std::function<contracts::Grid()> whole_;
    mutable std::unique_ptr<contracts::Grid> read_again_;
};

}  // namespace

HeldLines::HeldLines(std::size_t rows, std::size_t columns, const std::vector<std::size_t>& wanted)
    : rows_(rows), columns_(columns), ring_(2 * columns), row_slot_(rows, 0), north_(columns), south_(columns),
      west_(rows), east_(rows) {
    std::size_t slots = 0;
    for (std::size_t z : wanted)
        if (z > 0 && z + 1 < rows && row_slot_[z] == 0) row_slot_[z] = ++slots;
    kept_.resize(slots * columns);
}

void HeldLines::take(std::size_t z, const double* row) {
    west_[z] = row[0];
    east_[z] = row[columns_ - 1];
    if (z == 0) std::copy_n(row, columns_, north_.data());
    if (z + 1 == rows_) std::copy_n(row, columns_, south_.data());
    if (const std::size_t slot = row_slot_[z]) std::copy_n(row, columns_, kept_.data() + (slot - 1) * columns_);
}

// Moves the lines into the rule, so no row can be taken afterwards; ring_ is not moved, and
// pointers from place stay valid.
contracts::Grid HeldLines::grid(std::function<contracts::Grid()> whole) && {
    auto rule = std::make_shared<HeldRule>(rows_, columns_, std::move(row_slot_), std::move(north_), std::move(south_),
                                           std::move(west_), std::move(east_), std::move(kept_), std::move(whole));
    return contracts::Grid(rows_, columns_, std::move(rule));
}

std::vector<std::size_t> rows_near(const std::vector<double>& z_m, double spacing, std::size_t rows) {
    std::vector<std::size_t> near;
    // Fewer than three rows have no inner row, and rows - 2 below would wrap for fewer than two.
    if (rows < 3) return near;
    for (double z : z_m) {
        if (!std::isfinite(z)) continue;
        const double cell = std::floor(std::max(0.0, z) / spacing);
        const double last_cell = static_cast<double>(rows - 2);
        // Clamped while still a double, since converting a value too large for std::size_t is
        // undefined. With 6 rows 10 apart, z = 25 gives cell 2 and rows 1 to 4; z = 100 is clamped
        // to cell 4 and gives rows 3 and 4.
        const auto iz = static_cast<std::size_t>(std::min(cell, last_cell));
        for (std::size_t k = iz == 0 ? 0 : iz - 1; k <= iz + 2 && k < rows; ++k)
            if (k > 0 && k + 1 < rows) near.push_back(k);
    }
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    return near;
}

}  // namespace veldrane::validation
