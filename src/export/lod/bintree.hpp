// The right-triangle bintree over the square of 2^k cells that holds the world grid, its
// northwest corner on the world's: the square is cut along its northwest-southeast diagonal,
// and every triangle splits at the midpoint of its long side (the hypotenuse) into two of half
// its area, down to half cells. Every vertex of the square but its corners halves the
// hypotenuse of one or two triangles (their diamond), which split together; a vertex is in a
// mesh once its diamond has split, which needs the apexes of the diamond in the mesh first.
// Meshes cut from it therefore meet edge to edge without any vertex left hanging.
#pragma once

#include <array>
#include <cstdint>

namespace veldrane::exporter {

struct GridPoint {
    std::int64_t x = 0;
    std::int64_t z = 0;
    friend bool operator==(const GridPoint&, const GridPoint&) = default;
};

// Hypotenuse a-b, right angle at c.
struct BintreeTriangle {
    GridPoint a, b, c;
};

// The two triangles that meet along the hypotenuse a vertex halves: the hypotenuse's ends,
// the apexes (the right angles, on either side; one may lie outside the square) and `reach`,
// half the hypotenuse along an axis. A `square` diamond is the square of side 2 x reach
// around the vertex, cut along a diagonal; any other is a diamond of that reach whose
// hypotenuse runs along a grid line.
struct Diamond {
    GridPoint ends[2];
    GridPoint apexes[2];
    std::int64_t reach = 0;
    bool square = false;
};

class Bintree {
public:
    // The smallest square of 2^k cells that holds cells_x by cells_z cells (both at least 1).
    Bintree(std::int64_t cells_x, std::int64_t cells_z);

    std::int64_t size() const { return size_; }
    std::array<BintreeTriangle, 2> roots() const {
        return {BintreeTriangle{{0, 0}, {size_, size_}, {0, size_}}, BintreeTriangle{{size_, size_}, {0, 0}, {size_, 0}}};
    }
    bool is_corner(std::int64_t x, std::int64_t z) const {
        return (x == 0 || x == size_) && (z == 0 || z == size_);
    }
    bool inside(std::int64_t x, std::int64_t z) const { return x >= 0 && z >= 0 && x <= size_ && z <= size_; }

    // Of a vertex of the square that is not a corner.
    static Diamond diamond(std::int64_t x, std::int64_t z);

    // The size of a vertex's diamond as one number, larger for coarser diamonds: 2b for a
    // grid-line hypotenuse and 2b + 1 for a square, with 2^b its reach. An apex of a vertex's
    // diamond has a larger rank than the vertex.
    static int rank(std::int64_t x, std::int64_t z);

    // Whether the triangle splits further: its hypotenuse has a grid vertex at its middle.
    static bool splits(const BintreeTriangle& t) { return (t.a.x - t.b.x) % 2 == 0 && (t.a.z - t.b.z) % 2 == 0; }
    static GridPoint midpoint(const BintreeTriangle& t) { return {(t.a.x + t.b.x) / 2, (t.a.z + t.b.z) / 2}; }
    static std::array<BintreeTriangle, 2> children(const BintreeTriangle& t) {
        const GridPoint m = midpoint(t);
        return {BintreeTriangle{t.c, t.a, m}, BintreeTriangle{t.b, t.c, m}};
    }

private:
    std::int64_t size_ = 1;
};

}  // namespace veldrane::exporter
