// Meshes of a rectangle of the world grid cut from the bintree: the forced vertices of a level
// (its borders and what they need) and every other vertex whose error exceeds a threshold, the
// threshold chosen to keep a number of vertices.
#pragma once

#include <cstdint>
#include <vector>

#include "contracts/large_buffer.hpp"
#include "export/lod/bintree.hpp"
#include "export/lod/bintree_errors.hpp"
#include "export/lod/forced_vertices.hpp"

namespace veldrane::exporter {

// Vertices x0 to x1 and z0 to z1 of the world grid, ends included.
struct GridRect {
    std::int64_t x0 = 0, z0 = 0, x1 = 0, z1 = 0;
};

// Which vertices beyond the forced ones a mesh keeps: those whose error exceeds `error`, and
// of those whose error equals it, the ones of a coarser diamond than `rank` (Bintree::rank),
// and of that rank the ones before world vertex `position` in row order (z x points_x + x).
// A vertex's apexes have at least its error and a coarser rank, so they are kept with it.
struct Threshold {
    float error = -1.0f;
    int rank = 0;
    std::uint64_t position = 0;
};

struct RegionMesh {
    std::vector<GridPoint> vertices;      // row by row from the north, each row from west to east
    std::vector<std::uint32_t> indices;   // triangles, counter-clockwise seen from above (+y)
};

class BintreeMesher {
public:
    // A threshold whose last vertex shares the high bits of its error with at most
    // `most_listed` others finds it in a list of them; any other by counts alone.
    BintreeMesher(const Bintree& tree, const BintreeErrors& errors, const ForcedVertices& forced,
                  std::int64_t points_x, std::int64_t points_z, std::size_t most_listed = 65536)
        : tree_(tree), errors_(errors), forced_(forced), points_x_(points_x), points_z_(points_z),
          most_listed_(most_listed) {}

    // The vertices of the rectangle forced at `level`: the fewest its mesh can have.
    std::uint64_t forced_count(const GridRect& rect, std::uint8_t level) const;

    // The threshold that keeps exactly `free` of the rectangle's vertices that are not forced,
    // those of the largest errors; all of them when they are no more.
    Threshold threshold(const GridRect& rect, std::uint8_t level, std::uint64_t free) const;

    // The rectangle's mesh at `level` and `threshold`; the rectangle's sides must be lines of
    // the level. Every forced vertex and every vertex the threshold keeps.
    RegionMesh mesh(const GridRect& rect, std::uint8_t level, const Threshold& threshold) const;
    // The same into `mesh`, whose memory is kept from one mesh to the next.
    void mesh(const GridRect& rect, std::uint8_t level, const Threshold& threshold, RegionMesh& mesh) const;

private:
    const Bintree& tree_;
    const BintreeErrors& errors_;
    const ForcedVertices& forced_;
    std::int64_t points_x_;
    std::int64_t points_z_;
    std::size_t most_listed_;
    // Scratch kept from one call to the next: a bit per vertex of the rectangle being cut, set
    // where it is kept, with the count of kept vertices before each word of bits; the count of
    // errors by their high bits and the vertices of one count.
    mutable std::vector<std::uint64_t> kept_bits_;
    mutable std::vector<std::uint32_t> kept_before_;
    // Two tables of 65536 counts; a rectangle holds fewer than 2^32 vertices (the world's
    // stored sample budget is far below).
    mutable std::vector<std::uint32_t> counts_ = std::vector<std::uint32_t>(2 * 65536);
    // The vertices of the last kept vertex's bucket of counts, where they are few.
    mutable std::vector<std::uint64_t> listed_;
};

}  // namespace veldrane::exporter
