// The vertices a bintree mesh must hold to keep every vertex of its borders: the vertices on
// the border lines and, through the apexes of their diamonds, every vertex that has to be in
// the mesh before they can be. With all of them kept, no triangle crosses a border, and meshes
// cut on either side of one share every vertex along it.
#pragma once

#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "export/lod/bintree.hpp"

namespace veldrane::exporter {

class ForcedVertices {
public:
    static constexpr std::uint8_t NEVER = std::numeric_limits<std::uint8_t>::max();

    // Nothing forced yet, for a world of points_x by points_z vertices in `tree`'s square.
    ForcedVertices(const Bintree& tree, std::int64_t points_x, std::int64_t points_z);

    // Forces from `level` on the vertices of the world's edges, of the grid columns x in
    // `columns` and of the grid rows z in `rows`, each across the whole world, and those they
    // need. Levels come from the coarsest (0) up, each with the lines of the one before.
    void add_level(std::uint8_t level, const std::vector<std::int64_t>& columns, const std::vector<std::int64_t>& rows);

    // Whether a vertex of the square is forced at `level`.
    bool forced(std::int64_t x, std::int64_t z, std::uint8_t level) const {
        if (x < points_x_ && z < points_z_) return from_[static_cast<std::size_t>(z * points_x_ + x)] <= level;
        const auto found = outside_.find(key(x, z));
        return found != outside_.end() && found->second <= level;
    }

    // The first level that forces each vertex of world row z, west to east (NEVER where none does).
    const std::uint8_t* row(std::int64_t z) const { return from_.data() + z * points_x_; }

private:
    static std::uint64_t key(std::int64_t x, std::int64_t z) {
        return static_cast<std::uint64_t>(x) << 32 | static_cast<std::uint64_t>(z);
    }
    // Forces the vertex from `level` on unless it already is; whether it was not.
    bool force(std::int64_t x, std::int64_t z, std::uint8_t level);

    const Bintree& tree_;
    std::int64_t points_x_;
    std::int64_t points_z_;
    std::vector<std::uint8_t> from_;  // per world vertex, the first level that forces it
    // Vertices of the square beyond the world's east or south edge that a forced vertex needs:
    // a few along those edges.
    std::unordered_map<std::uint64_t, std::uint8_t> outside_;
    std::vector<GridPoint> pending_;
};

}  // namespace veldrane::exporter
