// Patch statistics: elevation range, steepest triangle and how far Hermite interpolation
// reaches beyond the source samples it starts from, all in one pass over the grid's rows.
#include "compiler/statistics.hpp"

#include <algorithm>
#include <cassert>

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

// The smallest and largest value, each the first met of its equals: that is which zero,
// 0.0 or -0.0, a range of values holding both keeps.
struct Range {
    double minimum;
    double maximum;
    void include(double value) {
        minimum = std::min(minimum, value);
        maximum = std::max(maximum, value);
    }
};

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

Json patch_statistics(const geometry::Patch& patch, double spacing) {
    const contracts::Grid& heights = *patch.heights;
    const std::size_t rows = heights.rows();
    const std::size_t columns = heights.columns();
    assert(rows >= 2 && columns >= 2);

    // The samples a strip or corner patch interpolates from: the corner patch's four
    // corners; a strip's two source edges, west and east in an even lattice row (between two
    // sources of one layout row), north and south in an odd one. Edges are taken whole and
    // in order, west before east.
    const bool horizontal = patch.kind == PatchKind::transition && patch.lattice_row % 2 == 0;
    const double first = heights(0, 0);
    Range all{first, first}, boundary{first, first}, east{heights(0, columns - 1), heights(0, columns - 1)};
    geometry::SteepestTriangle steepest;
    const double* previous = nullptr;
    for (std::size_t z = 0; z < rows; ++z) {
        if (z % 256 == 0) contracts::check_interrupt();
        const double* row = heights.row(z);
        include_row(all, row, columns);
        if (previous) steepest.add_cells(previous, row, columns);
        previous = row;
        if (horizontal) {
            boundary.include(row[0]);
            east.include(row[columns - 1]);
        } else if (patch.kind == PatchKind::transition && (z == 0 || z + 1 == rows)) {
            for (std::size_t x = 0; x < columns; ++x) boundary.include(row[x]);
        } else if (patch.kind == PatchKind::corner && (z == 0 || z + 1 == rows)) {
            if (z > 0) boundary.include(row[0]);
            boundary.include(row[columns - 1]);
        }
    }
    if (horizontal) {
        // The east edge after the west one: a smaller or larger value of it replaces the
        // west's, an equal one does not.
        boundary.minimum = east.minimum < boundary.minimum ? east.minimum : boundary.minimum;
        boundary.maximum = east.maximum > boundary.maximum ? east.maximum : boundary.maximum;
    }

    double overshoot = 0.0;
    if (patch.kind != PatchKind::source)
        overshoot = std::max({0.0, boundary.minimum - all.minimum, all.maximum - boundary.maximum});
    return JsonObject{
        {"patch_id", patch.identifier},
        {"minimum_elevation_m", all.minimum},
        {"maximum_elevation_m", all.maximum},
        {"maximum_triangle_slope_degrees", steepest.degrees(spacing)},
        {"overshoot_m", overshoot},
    };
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
