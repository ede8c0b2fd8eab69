// Patch statistics: elevation range, steepest triangle and how far Hermite interpolation
// reaches beyond the source samples it starts from.
#include "compiler/statistics.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <span>

#include "contracts/number_text.hpp"
#include "geometry/edge_view.hpp"
#include "geometry/sampling.hpp"

namespace veldrane::compiler {

using contracts::Json;
using contracts::JsonObject;
using geometry::PatchKind;
using geometry::Side;

namespace {

struct Range {
    double minimum;
    double maximum;
    void include(double value) {
        minimum = std::min(minimum, value);
        maximum = std::max(maximum, value);
    }
};

Range range_of(std::span<const double> values) {
    assert(!values.empty());
    Range range{values.front(), values.front()};
    for (double value : values) range.include(value);
    return range;
}

// The samples a strip or corner patch interpolates from: the corner patch's four corners;
// a strip's two source edges, west and east in an even lattice row (between two sources of
// one layout row), north and south in an odd one.
Range boundary_range(const geometry::Patch& patch) {
    const contracts::Grid& heights = *patch.heights;
    const std::size_t last_row = heights.rows() - 1;
    const std::size_t last_column = heights.columns() - 1;
    Range range{heights(0, 0), heights(0, 0)};
    if (patch.kind == PatchKind::corner) {
        range.include(heights(0, last_column));
        range.include(heights(last_row, 0));
        range.include(heights(last_row, last_column));
        return range;
    }
    const bool horizontal = patch.lattice_row % 2 == 0;
    for (Side side : horizontal ? std::array{Side::west, Side::east} : std::array{Side::north, Side::south}) {
        const geometry::ConstEdgeView line = geometry::edge(heights, side);
        for (std::size_t i = 0; i < line.size(); ++i) range.include(line[i]);
    }
    return range;
}

}  // namespace

Json patch_statistics(const geometry::Patch& patch, double spacing) {
    const Range all = range_of(patch.heights->values());
    double overshoot = 0.0;
    if (patch.kind != PatchKind::source) {
        const Range boundary = boundary_range(patch);
        overshoot = std::max({0.0, boundary.minimum - all.minimum, all.maximum - boundary.maximum});
    }
    return JsonObject{
        {"patch_id", patch.identifier},
        {"minimum_elevation_m", all.minimum},
        {"maximum_elevation_m", all.maximum},
        {"maximum_triangle_slope_degrees", geometry::triangle_max_slope(*patch.heights, spacing)},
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
