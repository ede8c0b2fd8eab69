// The threshold is a selection without a copy of the errors: a count of their 16 high bits
// (a non-negative float orders as its bits do) finds the bucket of the last vertex kept; a
// list of that bucket's vertices, one sortable key each, the vertex itself where the bucket
// holds few (at most 64K: 512 KB), and otherwise a count of the low bits in that bucket its
// error, a count by rank among the vertices of that error its rank, and a scan in row order
// the vertex itself. The mesh is the bintree's
// triangles from its two roots down, split wherever the midpoint is kept; a triangle that
// would cross the rectangle's side always splits, since the side is forced.
#include "export/lod/bintree_mesh.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <stdexcept>

#include "contracts/interrupt.hpp"

namespace veldrane::exporter {

namespace {

// Visits each vertex of the rectangle in row order with its first forcing level and its error.
template <class Visit>
void for_each_vertex(const GridRect& rect, const ForcedVertices& forced, const BintreeErrors& errors, Visit&& visit) {
    for (std::int64_t z = rect.z0; z <= rect.z1; ++z) {
        if (z % 256 == 0) contracts::check_interrupt();
        const std::uint8_t* from = forced.row(z);
        const float* error = errors.row(z);
        for (std::int64_t x = rect.x0; x <= rect.x1; ++x) visit(x, z, from[x], error[x]);
    }
}

// Whether the threshold keeps a vertex that is not forced, of the world.
bool beyond(const Threshold& threshold, float error, std::int64_t x, std::int64_t z, std::int64_t points_x) {
    if (error != threshold.error) return error > threshold.error;
    const int rank = Bintree::rank(x, z);
    if (rank != threshold.rank) return rank > threshold.rank;
    return static_cast<std::uint64_t>(z * points_x + x) < threshold.position;
}

// The kept vertices of the rectangle as one bit each in row order, with the count of kept
// vertices before each word: a vertex's number in the mesh is that count and the kept bits
// before it in its word. A bit a vertex costs far less memory to make and to read than a
// number a vertex, at the root's rectangle of the whole world most of all.
struct KeptBits {
    const std::uint64_t* bits;
    const std::uint32_t* before;  // kept vertices in the words before each word
};

struct Collector {
    const BintreeErrors& errors;
    const ForcedVertices& forced;
    std::int64_t points_x, points_z;
    GridRect rect;
    std::int64_t width;  // vertices along a row of the rectangle
    std::uint8_t level;
    Threshold threshold;
    KeptBits kept_bits;
    std::vector<std::uint32_t>& indices;

    std::size_t bit_of(const GridPoint& p) const {
        return static_cast<std::size_t>((p.z - rect.z0) * width + (p.x - rect.x0));
    }
    bool in_rect(const GridPoint& p) const { return p.x >= rect.x0 && p.x <= rect.x1 && p.z >= rect.z0 && p.z <= rect.z1; }

    bool kept(const GridPoint& m) const {
        if (in_rect(m)) {
            const std::size_t at = bit_of(m);
            return (kept_bits.bits[at >> 6] >> (at & 63)) & 1;
        }
        if (forced.forced(m.x, m.z, level)) return true;
        return m.x < points_x && m.z < points_z && beyond(threshold, errors.at(m.x, m.z), m.x, m.z, points_x);
    }

    std::uint32_t slot(const GridPoint& p) const {
        const std::size_t at = bit_of(p);
        const std::uint64_t word = kept_bits.bits[at >> 6];
        const std::uint64_t below = word & ((std::uint64_t{1} << (at & 63)) - 1);
        if (!((word >> (at & 63)) & 1)) throw std::logic_error("a bintree triangle's corner is not kept");
        return kept_bits.before[at >> 6] + static_cast<std::uint32_t>(std::popcount(below));
    }

    void emit(const BintreeTriangle& t) {
        // Counter-clockwise seen from above: with x east and z south, a -> b -> c turns left.
        const std::int64_t turn = (t.c.x - t.a.x) * (t.b.z - t.a.z) - (t.b.x - t.a.x) * (t.c.z - t.a.z);
        indices.insert(indices.end(), {slot(t.a), slot(turn > 0 ? t.b : t.c), slot(turn > 0 ? t.c : t.b)});
    }

    // A triangle inside the rectangle: so are all its descendants.
    void visit_inside(const BintreeTriangle& t) {
        if (Bintree::splits(t) && kept(Bintree::midpoint(t))) {
            for (const BintreeTriangle& child : Bintree::children(t)) visit_inside(child);
            return;
        }
        emit(t);
    }

    void visit(const BintreeTriangle& t) {
        const std::int64_t x0 = std::min({t.a.x, t.b.x, t.c.x}), x1 = std::max({t.a.x, t.b.x, t.c.x});
        const std::int64_t z0 = std::min({t.a.z, t.b.z, t.c.z}), z1 = std::max({t.a.z, t.b.z, t.c.z});
        if (x1 <= rect.x0 || x0 >= rect.x1 || z1 <= rect.z0 || z0 >= rect.z1) return;
        const bool inside = x0 >= rect.x0 && x1 <= rect.x1 && z0 >= rect.z0 && z1 <= rect.z1;
        if (inside) return visit_inside(t);
        if (Bintree::splits(t) && kept(Bintree::midpoint(t))) {
            for (const BintreeTriangle& child : Bintree::children(t)) visit(child);
            return;
        }
        throw std::logic_error("a bintree triangle crosses a forced border");
    }
};

}  // namespace

std::uint64_t BintreeMesher::forced_count(const GridRect& rect, std::uint8_t level) const {
    std::uint64_t count = 0;
    for_each_vertex(rect, forced_, errors_, [&](std::int64_t, std::int64_t, std::uint8_t from, float) {
        count += from <= level ? 1 : 0;
    });
    return count;
}

Threshold BintreeMesher::threshold(const GridRect& rect, std::uint8_t level, std::uint64_t free) const {
    if (free == 0) return {std::numeric_limits<float>::infinity(), 0, 0};
    // The free-th largest vertex is the last one kept: first the 16 high bits of its error,
    // counted in two tables, one for the even columns and one for the odd, so that a run of
    // equal errors (a flat stretch) does not wait on its own increments...
    constexpr std::size_t BUCKETS = 65536;
    std::fill(counts_.begin(), counts_.end(), 0);
    std::uint32_t* const even = counts_.data();
    std::uint32_t* const odd = even + BUCKETS;
    for (std::int64_t z = rect.z0; z <= rect.z1; ++z) {
        if (z % 256 == 0) contracts::check_interrupt();
        const std::uint8_t* from = forced_.row(z);
        const auto* error = reinterpret_cast<const std::uint32_t*>(errors_.row(z));
        std::int64_t x = rect.x0;
        for (; x + 1 <= rect.x1; x += 2) {
            even[error[x] >> 16] += from[x] > level;
            odd[error[x + 1] >> 16] += from[x + 1] > level;
        }
        if (x <= rect.x1) even[error[x] >> 16] += from[x] > level;
    }
    std::uint64_t rank = free;
    std::size_t high = BUCKETS;
    while (high-- > 0 && std::uint64_t{even[high]} + odd[high] < rank) rank -= std::uint64_t{even[high]} + odd[high];
    if (high == static_cast<std::size_t>(-1)) return {};  // all fit
    // ...then, where that bucket holds few vertices (as it does but in a flat stretch), their
    // order among themselves: one pass lists them, each as one key that sorts as the order
    // does (the low 16 bits of its error, its rank, its place in row order reversed), and the
    // list gives up the free-th...
    constexpr std::uint64_t POSITIONS = std::uint64_t{1} << 40;
    if (static_cast<std::uint64_t>((rect.z1 + 1) * points_x_) <= POSITIONS &&
        std::uint64_t{even[high]} + odd[high] <= most_listed_) {
        listed_.clear();
        for (std::int64_t z = rect.z0; z <= rect.z1; ++z) {
            if (z % 256 == 0) contracts::check_interrupt();
            const std::uint8_t* from = forced_.row(z);
            const auto* error = reinterpret_cast<const std::uint32_t*>(errors_.row(z));
            for (std::int64_t x = rect.x0; x <= rect.x1; ++x)
                if (error[x] >> 16 == high && from[x] > level)
                    listed_.push_back(std::uint64_t{error[x] & 0xFFFF} << 48 |
                                      static_cast<std::uint64_t>(Bintree::rank(x, z)) << 40 |
                                      (POSITIONS - 1 - static_cast<std::uint64_t>(z * points_x_ + x)));
        }
        const auto nth = listed_.begin() + static_cast<std::ptrdiff_t>(rank - 1);
        std::nth_element(listed_.begin(), nth, listed_.end(), std::greater<>());
        const std::uint64_t key = *nth;
        const auto bits = static_cast<std::uint32_t>(high << 16 | key >> 48);
        return {std::bit_cast<float>(bits), static_cast<int>(key >> 40 & 0xFF), POSITIONS - (key & (POSITIONS - 1))};
    }
    // ...or else the low 16 bits of the errors in that bucket...
    std::fill(even, even + BUCKETS, 0);
    for_each_vertex(rect, forced_, errors_, [&](std::int64_t, std::int64_t, std::uint8_t from, float error) {
        const auto bits = std::bit_cast<std::uint32_t>(error);
        if (bits >> 16 == high && from > level) ++even[bits & 0xFFFF];
    });
    std::size_t low = BUCKETS;
    while (low-- > 0 && even[low] < rank) rank -= even[low];
    // ...then, among the vertices of that very error (a flat stretch can hold most of a tile),
    // the rank of their diamonds, and last the row order: counts and scans, no list of them.
    const std::uint32_t bits = static_cast<std::uint32_t>(high << 16 | low);
    std::uint64_t of_rank[128] = {};
    for_each_vertex(rect, forced_, errors_, [&](std::int64_t x, std::int64_t z, std::uint8_t from, float error) {
        if (std::bit_cast<std::uint32_t>(error) == bits && from > level) ++of_rank[Bintree::rank(x, z)];
    });
    int coarsest = 128;
    while (coarsest-- > 0 && of_rank[coarsest] < rank) rank -= of_rank[coarsest];
    for (std::int64_t z = rect.z0; z <= rect.z1; ++z) {
        if (z % 256 == 0) contracts::check_interrupt();
        const std::uint8_t* from = forced_.row(z);
        const float* error = errors_.row(z);
        for (std::int64_t x = rect.x0; x <= rect.x1; ++x)
            if (std::bit_cast<std::uint32_t>(error[x]) == bits && from[x] > level && Bintree::rank(x, z) == coarsest &&
                --rank == 0)
                return {error[x], coarsest, static_cast<std::uint64_t>(z * points_x_ + x) + 1};
    }
    throw std::logic_error("the threshold's vertex is not in the rectangle");
}

void BintreeMesher::mesh(const GridRect& rect, std::uint8_t level, const Threshold& threshold, RegionMesh& mesh) const {
    mesh.vertices.clear();
    mesh.indices.clear();
    // The kept vertices are the forced ones and those beyond the threshold: one pass in row
    // order numbers them, and the triangles take their numbers from it.
    const std::int64_t width = rect.x1 - rect.x0 + 1;
    const auto vertices = static_cast<std::size_t>(width * (rect.z1 - rect.z0 + 1));
    const std::size_t words = (vertices + 63) / 64;
    kept_bits_.assign(words, 0);
    if (kept_before_.size() < words) kept_before_.resize(words);
    std::size_t at = 0;
    for_each_vertex(rect, forced_, errors_, [&](std::int64_t x, std::int64_t z, std::uint8_t from, float error) {
        if (from <= level || beyond(threshold, error, x, z, points_x_)) {
            kept_bits_[at >> 6] |= std::uint64_t{1} << (at & 63);
            mesh.vertices.push_back({x, z});
        }
        ++at;
    });
    std::uint32_t count = 0;
    for (std::size_t w = 0; w < words; ++w) {
        kept_before_[w] = count;
        count += static_cast<std::uint32_t>(std::popcount(kept_bits_[w]));
    }
    Collector collector{errors_, forced_, points_x_, points_z_, rect, width, level, threshold,
                        KeptBits{kept_bits_.data(), kept_before_.data()}, mesh.indices};
    for (const BintreeTriangle& root : tree_.roots()) collector.visit(root);
}

RegionMesh BintreeMesher::mesh(const GridRect& rect, std::uint8_t level, const Threshold& threshold) const {
    RegionMesh result;
    mesh(rect, level, threshold, result);
    return result;
}

}  // namespace veldrane::exporter
