// Heights go from the document's rows into one flat grid, row 0 (north) first.
#include "validation/heightfield.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "contracts/error.hpp"
#include "contracts/interrupt.hpp"
#include "validation/integers.hpp"

namespace veldrane::validation {

using contracts::Json;
using contracts::require;

bool close(double p, double q, double relative, double absolute) {
    // An infinite magnitude would make the relative tolerance infinite too, and so admit
    // anything; no finite value is close to an infinite one, nor an infinite one to itself.
    if (!std::isfinite(p) || !std::isfinite(q)) return false;
    return std::fabs(p - q) <= std::max(relative * std::max(std::fabs(p), std::fabs(q)), absolute);
}

namespace {

void check_identity(const Json& document, const Json& patch, const Json& spacing) {
    require(document.at("patch_id") == patch.at("id") && document.at("spacing_m") == spacing,
            [&] { return "Terrain identity/spacing mismatch: " + patch.at("id").as_string(); });
}

void check_bounds(const Json& patch, std::size_t nx, std::size_t nz, const Json& spacing) {
    const double step = spacing.as_number();
    const double origin_x = patch.at("origin_m")[0].as_number();
    const double origin_z = patch.at("origin_m")[1].as_number();
    const Json& bounds = patch.at("bounds_m");
    require(close(bounds.at("min_x").as_number(), origin_x, 1e-12, 1e-09) &&
                close(bounds.at("min_z").as_number(), origin_z, 1e-12, 1e-09) &&
                close(bounds.at("max_x").as_number(), origin_x + static_cast<double>(nx - 1) * step, 1e-12, 1e-09) &&
                close(bounds.at("max_z").as_number(), origin_z + static_cast<double>(nz - 1) * step, 1e-12, 1e-09),
            [&] { return "Terrain bounds disagree with sample spacing: " + patch.at("id").as_string(); });
}

}  // namespace

void check_heightfield(const Json& members, const contracts::Grid& heights, const Json& patch, const Json& spacing) {
    check_identity(members, patch, spacing);
    check_bounds(patch, heights.columns(), heights.rows(), spacing);
}

contracts::Grid heightfield_grid(const Json& document, const Json& patch, const Json& spacing) {
    const std::string& id = patch.at("id").as_string();
    check_identity(document, patch, spacing);

    const std::string& relative = patch.at("terrain").at("path").as_string();
    const std::int64_t nx = integer_member(document, "point_count_x", relative);
    const std::int64_t nz = integer_member(document, "point_count_z", relative);
    const contracts::JsonArray& rows = document.at("heights_m").as_array();
    // Sampling and slopes need a cell at least; a smaller grid cannot be a patch.
    bool shaped = nx >= 2 && nz >= 2 && rows.size() == static_cast<std::uint64_t>(nz);
    for (std::size_t z = 0; shaped && z < rows.size(); ++z)
        shaped = rows[z].is_array() && rows[z].as_array().size() == static_cast<std::uint64_t>(nx);
    require(shaped, [&] { return "Terrain row lengths disagree with dimensions: " + id; });

    contracts::Grid grid(static_cast<std::size_t>(nz), static_cast<std::size_t>(nx), contracts::UNFILLED);
    bool finite = true;
    for (std::size_t z = 0; z < rows.size(); ++z) {
        if (z % 256 == 0) contracts::check_interrupt();
        double* out = grid.row(z);
        for (const Json& value : rows[z].as_array()) {
            // The reader refuses non-finite numbers; a value that is no number is no height.
            finite = finite && value.is_number();
            *out++ = value.is_number() ? value.as_number() : 0.0;
        }
    }
    require(finite, "Terrain contains non-finite heights");
    check_bounds(patch, grid.columns(), grid.rows(), spacing);
    return grid;
}

}  // namespace veldrane::validation
