// Lattice cells with both indices even hold sources, both odd corner patches, the rest
// transition strips. Origins and world bounds are formed as one integer grid index times the
// spacing, as the compiler forms them, so they compare exactly.
#include "validation/lattice.hpp"

#include <cmath>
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

// Integer arithmetic that reports overflow: a stored value that only an overflowing index
// could match does not match.
bool times(std::int64_t a, std::int64_t b, std::int64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool plus(std::int64_t a, std::int64_t b, std::int64_t& out) { return !__builtin_add_overflow(a, b, &out); }

bool odd(std::int64_t index) { return index % 2 != 0; }

// Grid index of a lattice cell's first sample along one axis, for sources of n samples.
bool grid_start(std::int64_t cell, std::int64_t n, std::int64_t gap, std::int64_t& out) {
    std::int64_t stride, whole;
    return plus(n - 1, gap, stride) && times(cell / 2, stride, whole) && plus(whole, odd(cell) ? n - 1 : 0, out);
}

// Grid index of the world's far edge along one axis: count sources of n samples, gap cells apart.
bool world_extent(std::int64_t count, std::int64_t n, std::int64_t gap, std::int64_t& out) {
    std::int64_t sources, gaps;
    return times(count, n - 1, sources) && times(count - 1, gap, gaps) && plus(sources, gaps, out);
}

}  // namespace

Cell check_patch_cell(const Json& patch, std::int64_t lattice_rows, std::int64_t lattice_columns,
                      const PatchMap& patches, const LatticeMap& lattice) {
    const Cell cell{patch.at("lattice_row").as_integer(), patch.at("lattice_column").as_integer()};
    require(!patches.contains(patch.at("id").as_string()) && !lattice.contains(cell),
            "Duplicate patch identity or lattice cell");
    // Negative cells lie outside as much as those past the last row or column.
    require(cell.first >= 0 && cell.second >= 0 && cell.first < lattice_rows && cell.second < lattice_columns,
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
    // Past 2^62 cells no grid index of the world could be formed.
    require(std::isfinite(ratio) && ratio >= 2.0 && std::fabs(ratio - nearest) <= 1e-09 &&
                nearest < 4611686018427387904.0,
            "Invalid transition width");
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

        std::int64_t grid_x = 0, grid_z = 0;
        require(grid_start(column, nx, gap, grid_x) && grid_start(row, nz, gap, grid_z) &&
                    patch.at("origin_m") == geometry::origin_m(grid_x, grid_z, spacing),
                [&] { return "Patch origin disagrees with grid: " + id; });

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
    std::int64_t extent_x = 0, extent_z = 0;
    require(world_extent(columns, nx, gap, extent_x) && world_extent(rows, nz, gap, extent_z) &&
                world.at("bounds_m") == Json(JsonObject{
                                            {"min_x", 0},
                                            {"min_z", 0},
                                            {"max_x", geometry::metres(extent_x, spacing)},
                                            {"max_z", geometry::metres(extent_z, spacing)},
                                        }),
            "World bounds disagree with layout");
}

}  // namespace veldrane::validation
