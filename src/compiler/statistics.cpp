// Patch statistics: elevation range, steepest triangle and how far Hermite interpolation
// reaches beyond the source samples it starts from, all in one pass over the grid's rows.
#include "compiler/statistics.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

#include "contracts/interrupt.hpp"
#include "contracts/lanes.hpp"
#include "contracts/number_text.hpp"
#include "geometry/sampling.hpp"

namespace veldrane::compiler {

using contracts::Json;
using contracts::JsonObject;
using contracts::LANES;
using contracts::Lanes;
using contracts::load_lanes;
using geometry::PatchKind;

namespace {

using Range = StatisticsScan::Range;

// Values other than zero that compare equal are the same double, so lanes may take the
// smallest and largest in any order; a row whose smallest or largest is zero is taken value
// by value in order, which tells 0.0 from -0.0.
void include_row(Range& range, const double* row, std::size_t count) {
    std::size_t i = 0;
    double low = row[0], high = row[0];
    if (count >= 2 * LANES) {
        // Two pairs of lanes each way.
        Lanes low_a = load_lanes(row), low_b = load_lanes(row + LANES);
        Lanes high_a = low_a, high_b = low_b;
        for (i = 2 * LANES; i + 2 * LANES <= count; i += 2 * LANES) {
            const Lanes a = load_lanes(row + i), b = load_lanes(row + i + LANES);
            low_a = a < low_a ? a : low_a;
            low_b = b < low_b ? b : low_b;
            high_a = a > high_a ? a : high_a;
            high_b = b > high_b ? b : high_b;
        }
        for (std::size_t lane = 0; lane < LANES; ++lane) {
            low = std::min({low, low_a[lane], low_b[lane]});
            high = std::max({high, high_a[lane], high_b[lane]});
        }
    }
    for (; i < count; ++i) {
        low = std::min(low, row[i]);
        high = std::max(high, row[i]);
    }
    if (low == 0.0 || high == 0.0) {
        for (std::size_t k = 0; k < count; ++k) range.include(row[k]);
        return;
    }
    range.include(low);
    range.include(high);
}

}  // namespace

StatisticsScan::StatisticsScan(std::string identifier, PatchKind kind, std::int64_t lattice_row, std::size_t columns)
    : identifier_(std::move(identifier)), kind_(kind), columns_(columns),
      // A strip between two sources of one layout row (an even lattice row): its west and
      // east edges are its boundary samples.
      horizontal_(kind == PatchKind::transition && lattice_row % 2 == 0) {
    assert(columns >= 2);
}

void StatisticsScan::add_row(const double* row) {
    if (!last_row_) {
        // Ranges start from the first value, as a range of all the values in order does.
        all_ = boundary_ = Range{row[0], row[0]};
        east_ = Range{row[columns_ - 1], row[columns_ - 1]};
        // The north edge of a strip between two sources of one layout column; the north-east
        // corner of a corner patch.
        if (kind_ == PatchKind::transition && !horizontal_)
            for (std::size_t x = 0; x < columns_; ++x) boundary_.include(row[x]);
        if (kind_ == PatchKind::corner) boundary_.include(row[columns_ - 1]);
    } else {
        steepest_.add_cells(last_row_, row, columns_);
    }
    include_row(all_, row, columns_);
    if (horizontal_) {
        boundary_.include(row[0]);
        east_.include(row[columns_ - 1]);
    }
    last_row_ = row;
    ++rows_;
}

Json StatisticsScan::record(double spacing) const {
    assert(rows_ >= 2);
    Range boundary = boundary_;
    if (kind_ == PatchKind::transition && !horizontal_) {
        for (std::size_t x = 0; x < columns_; ++x) boundary.include(last_row_[x]);
    } else if (kind_ == PatchKind::corner) {
        boundary.include(last_row_[0]);
        boundary.include(last_row_[columns_ - 1]);
    } else if (horizontal_) {
        // The east edge after the west one: a smaller or larger value of it replaces the
        // west's, an equal one does not.
        boundary.minimum = east_.minimum < boundary.minimum ? east_.minimum : boundary.minimum;
        boundary.maximum = east_.maximum > boundary.maximum ? east_.maximum : boundary.maximum;
    }
    double overshoot = 0.0;
    if (kind_ != PatchKind::source)
        overshoot = std::max({0.0, boundary.minimum - all_.minimum, all_.maximum - boundary.maximum});
    return JsonObject{
        {"patch_id", identifier_},
        {"minimum_elevation_m", all_.minimum},
        {"maximum_elevation_m", all_.maximum},
        {"maximum_triangle_slope_degrees", steepest_.degrees(spacing)},
        {"overshoot_m", overshoot},
    };
}

Json patch_statistics(const geometry::Patch& patch, double spacing) {
    return grid_statistics(patch.identifier, patch.kind, patch.lattice_row, *patch.heights, spacing);
}

Json grid_statistics(const std::string& identifier, PatchKind kind, std::int64_t lattice_row,
                     const contracts::Grid& heights, double spacing) {
    StatisticsScan scan(identifier, kind, lattice_row, heights.columns());
    for (std::size_t z = 0; z < heights.rows(); ++z) {
        if (z % 256 == 0) contracts::check_interrupt();
        scan.add_row(heights.row(z));
    }
    return scan.record(spacing);
}

std::vector<std::string> terrain_warnings(const Json& record, const Json& steep_slope_degrees) {
    std::vector<std::string> warnings;
    const std::string& id = record.at("patch_id").as_string();
    const double threshold = steep_slope_degrees.as_number();
    if (record.at("maximum_triangle_slope_degrees").as_number() > threshold)
        warnings.push_back(id + ": triangle slope exceeds " + contracts::general_format(threshold) + " degrees");
    const double overshoot = record.at("overshoot_m").as_number();
    if (overshoot > OVERSHOOT_TOLERANCE_M)
        warnings.push_back(id + ": Hermite terrain overshoots source boundary elevation range by " +
                           contracts::general_format(overshoot) + " m");
    return warnings;
}

}  // namespace veldrane::compiler
