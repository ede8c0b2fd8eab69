// Size limits of package documents from what the descriptor and the heights already read
// say about them. Each errs on the large side: it refuses only files that no valid document
// of their kind can fill.
#include "validation/document_limits.hpp"

#include <algorithm>
#include <cmath>

#include "contracts/error.hpp"

namespace veldrane::validation {
namespace {

using contracts::Json;

// The members besides the numbers: keys, short strings, white space.
constexpr std::uint64_t FIXED_BYTES = 64 << 10;
// A boundary record besides its lines and its patches' identifiers.
constexpr std::uint64_t RECORD_BYTES = 4 << 10;
// A string written with every character escaped takes six bytes per byte of its text.
constexpr std::uint64_t ESCAPED = 6;

// Samples along an axis of a heightfield whose bounds run from low to high: the validator
// holds max to origin + (n - 1) x spacing and min to origin within tolerances far below the
// slack allowed here, so n - 1 is at most the extent over the spacing, plus one for the
// rounding of the quotient. Capped at MAX_PATCH_POINTS, also when the bounds give no number.
double samples_along(double low, double high, double step) {
    const double slack = 1e-6 * (1.0 + std::fabs(low) + std::fabs(high));
    const double samples = std::floor((high - low + slack) / step) + 2.0;
    const double cap = static_cast<double>(MAX_PATCH_POINTS);
    return samples < cap ? std::max(samples, 0.0) : cap;
}

}  // namespace

std::uint64_t heightfield_limit(const Json& patch, const Json& spacing) {
    const Json& bounds = patch.at("bounds_m");
    const double step = spacing.as_number();
    const double columns = samples_along(bounds.at("min_x").as_number(), bounds.at("max_x").as_number(), step);
    const double rows = samples_along(bounds.at("min_z").as_number(), bounds.at("max_z").as_number(), step);
    const auto samples = static_cast<std::uint64_t>(std::min(columns * rows, static_cast<double>(MAX_PATCH_POINTS)));
    const auto id_bytes = static_cast<std::uint64_t>(patch.at("id").as_string().size());
    return FIXED_BYTES + ESCAPED * id_bytes + (samples + static_cast<std::uint64_t>(rows)) * NUMBER_BYTES;
}

std::uint64_t boundaries_limit(const PatchMap& patches, const HeightMap& heights) {
    std::uint64_t limit = FIXED_BYTES;
    for (const auto& [id, descriptor] : patches) {
        const contracts::Grid& grid = *heights.at(id);
        const std::uint64_t side_samples = 2 * (grid.rows() + grid.columns());
        // Four numbers per sample: the height and the normal's three components. A record
        // names its owner three times and the patch across once; counted for both members,
        // eight escaped identifiers per side cover it.
        limit += side_samples * 4 * NUMBER_BYTES + 4 * (RECORD_BYTES + 8 * ESCAPED * id.size());
    }
    return limit;
}

void require_size(std::uint64_t size, std::uint64_t limit, const std::string& label) {
    contracts::require(size <= limit, [&] { return "Package file exceeds its size limit: " + label; });
}

}  // namespace veldrane::validation
