// Lattice cells with both indices even hold sources, both odd corner patches, the rest
// transition strips. Origins and world bounds are formed as one integer grid index times the
// spacing, as the compiler forms them, so they compare exactly.
#include "validation/lattice.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "contracts/error.hpp"
#include "contracts/number_text.hpp"
#include "geometry/placement.hpp"
#include "validation/heightfield.hpp"

namespace veldrane::validation {
namespace {

using contracts::Json;
using contracts::JsonObject;
using contracts::require;

std::int64_t times(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) throw std::overflow_error("Integer overflow in lattice arithmetic");
    return r;
}

std::int64_t plus(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r)) throw std::overflow_error("Integer overflow in lattice arithmetic");
    return r;
}

bool odd(std::int64_t index) { return index % 2 != 0; }

// Grid index of a lattice cell's first sample along one axis, for sources of n samples.
std::int64_t grid_start(std::int64_t cell, std::int64_t n, std::int64_t gap) {
    return plus(times(cell / 2, plus(n - 1, gap)), odd(cell) ? n - 1 : 0);
}

}  // namespace

Cell check_patch_cell(const Json& patch, std::int64_t rows, std::int64_t columns, const PatchMap& patches,
                      const LatticeMap& lattice) {
    const Cell cell{patch.at("lattice_row").as_integer(), patch.at("lattice_column").as_integer()};
    require(!patches.contains(patch.at("id").as_string()) && !lattice.contains(cell),
            "Duplicate patch identity or lattice cell");
    // Negative cells lie outside as much as those past the last row or column.
    require(cell.first >= 0 && cell.second >= 0 && cell.first < 2 * rows - 1 && cell.second < 2 * columns - 1,
            "Patch outside lattice");

    const char* kind = !odd(cell.first) && !odd(cell.second) ? "source"
                       : odd(cell.first) && odd(cell.second) ? "corner"
                                                             : "transition";
    require(patch.at("kind") == Json(kind),
            [&] { return "Wrong kind for lattice cell " + contracts::pair_text(cell.first, cell.second); });
    require(patch.at("source_id").is_null() != (std::string_view(kind) == "source"), "Patch source_id/kind mismatch");
    return cell;
}

std::int64_t transition_cells(const Json& transition_width_m, const Json& spacing) {
    const double ratio = transition_width_m.as_number() / spacing.as_number();
    const double nearest = std::nearbyint(ratio);
    require(std::isfinite(ratio) && ratio >= 2.0 && std::fabs(ratio - nearest) <= 1e-09, "Invalid transition width");
    // Past 2^62 cells no origin of the world could be formed; overflow checks would say so
    // later, but the conversion itself must stay defined.
    if (!(nearest < 4611686018427387904.0)) throw std::overflow_error("Transition width beyond the grid's range");
    return static_cast<std::int64_t>(nearest);
}

void validate_lattice(const Json& world, const LatticeMap& lattice, const Json& reference, std::int64_t gap) {
    const Json& spacing = world.at("spacing_m");
    const double step = spacing.as_number();
    const std::int64_t nx = reference.at("elevation_points").at("x").as_integer();
    const std::int64_t nz = reference.at("elevation_points").at("z").as_integer();
    const double width = static_cast<double>(nx - 1) * step;
    const double depth = static_cast<double>(nz - 1) * step;
    const double gap_m = world.at("transition_width_m").as_number();

    for (const Json& patch : world.at("patches").as_array()) {
        const std::int64_t row = patch.at("lattice_row").as_integer();
        const std::int64_t column = patch.at("lattice_column").as_integer();
        const std::string& id = patch.at("id").as_string();

        const Json expected_origin = geometry::origin_m(grid_start(column, nx, gap), grid_start(row, nz, gap), spacing);
        require(patch.at("origin_m") == expected_origin, [&] { return "Patch origin disagrees with grid: " + id; });

        const Json& bounds = patch.at("bounds_m");
        const double extent_x = bounds.at("max_x").as_number() - bounds.at("min_x").as_number();
        const double extent_z = bounds.at("max_z").as_number() - bounds.at("min_z").as_number();
        require(close(extent_x, odd(column) ? gap_m : width, 1e-09, 1e-09) &&
                    close(extent_z, odd(row) ? gap_m : depth, 1e-09, 1e-09),
                "Patch dimensions disagree with grid");

        JsonObject neighbours;
        for (const Delta& delta : DELTAS) {
            const auto neighbour = lattice.find(Cell{row + delta.row, column + delta.column});
            if (neighbour != lattice.end()) neighbours.set(geometry::side_name(delta.side), neighbour->second->at("id"));
        }
        require(patch.at("neighbours") == Json(neighbours), "Missing or incorrect patch neighbours");

        const JsonObject& boundaries = patch.at("boundaries").as_object();
        bool same_sides = boundaries.size() == neighbours.size();
        for (const auto& member : neighbours) same_sides = same_sides && boundaries.contains(member.key);
        require(same_sides, "Missing or extra boundary references");
    }

    const std::int64_t rows = world.at("rows").as_integer();
    const std::int64_t columns = world.at("columns").as_integer();
    const Json expected_bounds = JsonObject{
        {"min_x", 0},
        {"min_z", 0},
        {"max_x", contracts::json_multiply(Json(plus(times(columns, nx - 1), times(columns - 1, gap))), spacing)},
        {"max_z", contracts::json_multiply(Json(plus(times(rows, nz - 1), times(rows - 1, gap))), spacing)},
    };
    require(world.at("bounds_m") == expected_bounds, "World bounds disagree with layout");
}

}  // namespace veldrane::validation
