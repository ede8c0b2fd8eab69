// The depth is the smallest that brings the longer side down to `leaf_cells` a leaf; the
// leaves then share that side's cells evenly (rounded up), so that the last leaves are not
// slivers, and each level above doubles their width.
#include "export/tiles/tile_tree.hpp"

#include <algorithm>
#include <stdexcept>

namespace veldrane::exporter {

namespace {

// Rounds up only for a non-negative `a` and a positive `b`, which the constructor's check ensures:
// ceil_div(1000, 254) is 4, where plain division gives 3.
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// Starts one width in and stops short of `cells`, so neither world edge is listed; a width that
// spans the whole side, as the root's does, gives an empty list.
std::vector<std::int64_t> lines_between(std::int64_t cells, std::int64_t width) {
    std::vector<std::int64_t> lines;
    for (std::int64_t at = width; at < cells; at += width) lines.push_back(at);
    return lines;
}

}  // namespace

TileTree::TileTree(std::int64_t points_x, std::int64_t points_z, std::int64_t leaf_cells)
    : cells_x_(points_x - 1), cells_z_(points_z - 1) {
    if (cells_x_ < 1 || cells_z_ < 1 || leaf_cells < 1) throw std::logic_error("a tile tree needs cells");
    // Worked example: 1000 by 300 cells with leaves of at most 254. The longer side gives 1000,
    // 500, then 250, so the leaf level is 2, the leaf width 250 and the root's width 1000.
    const std::int64_t longest = std::max(cells_x_, cells_z_);
    while (ceil_div(longest, std::int64_t{1} << leaf_level_) > leaf_cells) ++leaf_level_;
    leaf_width_ = ceil_div(longest, std::int64_t{1} << leaf_level_);

    std::vector<std::size_t> first_of_level;
    for (int level = 0; level <= leaf_level_; ++level) {
        first_of_level.push_back(tiles_.size());
        const std::int64_t width = tile_cells(level);
        // Each axis is rounded up separately, so the shorter side gets fewer tiles and none is
        // empty: the 1000 by 300 world has 4 by 2 leaves.
        const std::int64_t across = ceil_div(cells_x_, width), down = ceil_div(cells_z_, width);
        for (std::int64_t y = 0; y < down; ++y)
            for (std::int64_t x = 0; x < across; ++x)
                tiles_.push_back({level, x, y,
                                  GridRect{x * width, y * width, std::min((x + 1) * width, cells_x_),
                                           std::min((y + 1) * width, cells_z_)},
                                  {}});
    }
    for (int level = 1; level <= leaf_level_; ++level) {
        // Finding a parent by arithmetic relies on the row-by-row order of the loop above. In that
        // world leaf (3, 1) has its parent at 1 / 2 * 2 + 3 / 2 = 1, the second tile of level 1.
        const std::int64_t parent_across = ceil_div(cells_x_, tile_cells(level - 1));
        const std::size_t end = level == leaf_level_ ? tiles_.size() : first_of_level[static_cast<std::size_t>(level) + 1];
        for (std::size_t i = first_of_level[static_cast<std::size_t>(level)]; i < end; ++i) {
            const std::size_t parent =
                first_of_level[static_cast<std::size_t>(level) - 1] +
                static_cast<std::size_t>(tiles_[i].y / 2 * parent_across + tiles_[i].x / 2);
            tiles_[parent].children.push_back(i);
        }
    }
}

std::vector<std::int64_t> TileTree::inner_columns(int level) const { return lines_between(cells_x_, tile_cells(level)); }
std::vector<std::int64_t> TileTree::inner_rows(int level) const { return lines_between(cells_z_, tile_cells(level)); }

}  // namespace veldrane::exporter
