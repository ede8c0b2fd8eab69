// A vertex's place in the bintree follows from the lowest set bit of its indices: with r that
// bit, a vertex with both indices odd multiples of r is the centre of a square of side 2r cut
// along a diagonal, and one with only one of them an odd multiple of r halves a grid-line
// hypotenuse of length 2r. The square's diagonal alternates with its position: northwest-
// southeast where (x / r + z / r) / 2 is odd, as the root square's.
#include "export/lod/bintree.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace veldrane::exporter {

namespace {

int lowest_bit(std::int64_t value) {
    return value == 0 ? 63 : std::countr_zero(static_cast<std::uint64_t>(value));
}

}  // namespace

Bintree::Bintree(std::int64_t cells_x, std::int64_t cells_z) {
    if (cells_x < 1 || cells_z < 1) throw std::logic_error("a bintree needs at least one cell");
    while (size_ < cells_x || size_ < cells_z) size_ *= 2;
}

int Bintree::rank(std::int64_t x, std::int64_t z) {
    const int bx = lowest_bit(x), bz = lowest_bit(z);
    return bx == bz ? 2 * bx + 1 : 2 * std::min(bx, bz);
}

Diamond Bintree::diamond(std::int64_t x, std::int64_t z) {
    const int bx = lowest_bit(x), bz = lowest_bit(z);
    Diamond d;
    if (bx == bz) {
        const std::int64_t r = std::int64_t{1} << bx;
        d.reach = r;
        d.square = true;
        if ((x / r + z / r) / 2 % 2 == 1) {
            d.ends[0] = {x - r, z - r}, d.ends[1] = {x + r, z + r};
            d.apexes[0] = {x + r, z - r}, d.apexes[1] = {x - r, z + r};
        } else {
            d.ends[0] = {x + r, z - r}, d.ends[1] = {x - r, z + r};
            d.apexes[0] = {x - r, z - r}, d.apexes[1] = {x + r, z + r};
        }
    } else if (bx < bz) {
        const std::int64_t r = std::int64_t{1} << bx;
        d.reach = r;
        d.ends[0] = {x - r, z}, d.ends[1] = {x + r, z};
        d.apexes[0] = {x, z - r}, d.apexes[1] = {x, z + r};
    } else {
        const std::int64_t r = std::int64_t{1} << bz;
        d.reach = r;
        d.ends[0] = {x, z - r}, d.ends[1] = {x, z + r};
        d.apexes[0] = {x - r, z}, d.apexes[1] = {x + r, z};
    }
    return d;
}

}  // namespace veldrane::exporter
