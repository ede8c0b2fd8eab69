// Each newly forced vertex passes the force on to the apexes of its diamond; a vertex forced
// already stopped the spread before, so every vertex is passed on once per level at most.
#include "export/lod/forced_vertices.hpp"

#include "contracts/interrupt.hpp"

namespace veldrane::exporter {

// Only a reference to the tree is held, so the tree must outlive this object.
ForcedVertices::ForcedVertices(const Bintree& tree, std::int64_t points_x, std::int64_t points_z)
    : tree_(tree), points_x_(points_x), points_z_(points_z), from_(static_cast<std::size_t>(points_x * points_z), NEVER) {}

// Only upper bounds are tested here, so x and z must not be negative.
bool ForcedVertices::force(std::int64_t x, std::int64_t z, std::uint8_t level) {
    std::uint8_t* from = nullptr;
    if (x < points_x_ && z < points_z_) {
        from = &from_[static_cast<std::size_t>(z * points_x_ + x)];
    } else {
        // An entry already present keeps its level; a new one starts at NEVER and so passes the
        // test below.
        from = &outside_.try_emplace(key(x, z), NEVER).first->second;
    }
    // Lower numbers win: a vertex forced at 0 stays at 0 when level 2 asks for it, and false keeps
    // the caller from queueing it again.
    if (*from <= level) return false;
    *from = level;
    return true;
}

void ForcedVertices::add_level(std::uint8_t level, const std::vector<std::int64_t>& columns,
                               const std::vector<std::int64_t>& rows) {
    const auto start = [&](std::int64_t x, std::int64_t z) {
        if (force(x, z, level)) pending_.push_back({x, z});
    };
    std::vector<std::int64_t> all_columns = columns, all_rows = rows;
    // Repeated lines, and crossings of columns with rows, are harmless: the second visit queues
    // nothing.
    all_columns.insert(all_columns.end(), {0, points_x_ - 1});
    all_rows.insert(all_rows.end(), {0, points_z_ - 1});
    for (const std::int64_t x : all_columns)
        for (std::int64_t z = 0; z < points_z_; ++z) start(x, z);
    for (const std::int64_t z : all_rows)
        for (std::int64_t x = 0; x < points_x_; ++x) start(x, z);
    std::size_t spread = 0;
    while (!pending_.empty()) {
        if (++spread % 65536 == 0) contracts::check_interrupt();
        const GridPoint v = pending_.back();
        pending_.pop_back();
        if (tree_.is_corner(v.x, v.z)) continue;
        // The inside test must come first, since force would record an apex beyond the square.
        for (const GridPoint& apex : Bintree::diamond(v.x, v.z).apexes)
            if (tree_.inside(apex.x, apex.z) && force(apex.x, apex.z, level)) pending_.push_back(apex);
    }
}

}  // namespace veldrane::exporter
