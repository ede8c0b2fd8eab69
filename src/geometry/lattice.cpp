// Builds every patch of a layout: sources, strips between neighbours along x and z, and a
// corner patch at every junction of four sources; then reconciles their seams.
#include "geometry/lattice.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

#include "geometry/constructors.hpp"
#include "geometry/seams.hpp"

namespace veldrane::geometry {

std::vector<Patch> build_patches(const std::vector<bundle::Bundle>& bundles, double spacing,
                                 std::int64_t gap_cells) {
    // The layout's size comes from the largest row and column index, so the order of the bundles
    // does not matter; without bundles both stay 0 and the loops below do nothing.
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    for (const bundle::Bundle& b : bundles) {
        rows = std::max(rows, b.row + 1);
        columns = std::max(columns, b.column + 1);
    }

    std::vector<Patch> patches;
    // For 2 by 3 sources this is 3 * 5 = 15: 6 sources, 7 strips and 2 corner patches.
    patches.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, (2 * rows - 1) * (2 * columns - 1))));
    std::map<std::pair<std::int64_t, std::int64_t>, std::size_t> source_at;
    for (const bundle::Bundle& b : bundles) {
        // Holds an index, not a pointer, so it stays valid if the vector moves its elements. The
        // sort at the end would break it, so every lookup must come before that.
        source_at[{b.row, b.column}] = patches.size();
        patches.push_back(source_patch(b, spacing, gap_cells));
    }
    auto source = [&](std::int64_t r, std::int64_t c) -> const Patch& {
        const auto found = source_at.find({r, c});
        // A hole in the layout rectangle ends here as soon as a strip or corner patch needs that
        // cell.
        if (found == source_at.end()) throw std::logic_error("layout cell without a bundle");
        return patches[found->second];
    };

    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t c = 0; c < columns; ++c) {
            const bool east = c + 1 < columns;
            const bool south = r + 1 < rows;
            // Each cell adds only the gaps to its east, south and southeast, so no gap is filled
            // twice and the last row and column add nothing beyond the layout.
            if (east) patches.push_back(strip_patch(source(r, c), source(r, c + 1), "x", spacing, gap_cells));
            if (south) patches.push_back(strip_patch(source(r, c), source(r + 1, c), "z", spacing, gap_cells));
            if (east && south)
                patches.push_back(corner_patch(source(r, c), source(r, c + 1), source(r + 1, c),
                                               source(r + 1, c + 1), spacing, gap_cells));
        }
    }

    reconcile_seams(patches);
    std::sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) {
        return std::pair(a.lattice_row, a.lattice_column) < std::pair(b.lattice_row, b.lattice_column);
    });
    return patches;
}

}  // namespace veldrane::geometry
