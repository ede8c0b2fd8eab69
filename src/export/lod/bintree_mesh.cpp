// The threshold is a selection without a copy of the errors: a count of their 16 high bits
// (a non-negative float orders as its bits do) finds the bucket of the last vertex kept, and
// only the vertices of that bucket are gathered to find it by error, rank and row order. The mesh is the
// bintree's triangles from its two roots down, split wherever the midpoint is kept; a
// triangle that would cross the rectangle's side always splits, since the side is forced.
#include "export/lod/bintree_mesh.hpp"

#include <algorithm>
#include <bit>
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

constexpr std::uint32_t NO_SLOT = 0xFFFFFFFF;

struct Collector {
    const BintreeErrors& errors;
    const ForcedVertices& forced;
    std::int64_t points_x, points_z;
    GridRect rect;
    std::uint8_t level;
    Threshold threshold;
    const std::uint32_t* slots;  // the mesh's vertex number of each vertex of the rectangle
    std::vector<std::uint32_t>& indices;

    bool kept(const GridPoint& m) const {
        if (forced.forced(m.x, m.z, level)) return true;
        return m.x < points_x && m.z < points_z && beyond(threshold, errors.at(m.x, m.z), m.x, m.z, points_x);
    }

    std::uint32_t slot(const GridPoint& p) const {
        const std::uint32_t at = slots[(p.z - rect.z0) * (rect.x1 - rect.x0 + 1) + (p.x - rect.x0)];
        if (at == NO_SLOT) throw std::logic_error("a bintree triangle's corner is not kept");
        return at;
    }

    void visit(const BintreeTriangle& t) {
        const std::int64_t x0 = std::min({t.a.x, t.b.x, t.c.x}), x1 = std::max({t.a.x, t.b.x, t.c.x});
        const std::int64_t z0 = std::min({t.a.z, t.b.z, t.c.z}), z1 = std::max({t.a.z, t.b.z, t.c.z});
        if (x1 <= rect.x0 || x0 >= rect.x1 || z1 <= rect.z0 || z0 >= rect.z1) return;
        if (Bintree::splits(t) && kept(Bintree::midpoint(t))) {
            for (const BintreeTriangle& child : Bintree::children(t)) visit(child);
            return;
        }
        if (x0 < rect.x0 || x1 > rect.x1 || z0 < rect.z0 || z1 > rect.z1)
            throw std::logic_error("a bintree triangle crosses a forced border");
        // Counter-clockwise seen from above: with x east and z south, a -> b -> c turns left.
        const std::int64_t turn = (t.c.x - t.a.x) * (t.b.z - t.a.z) - (t.b.x - t.a.x) * (t.c.z - t.a.z);
        indices.insert(indices.end(), {slot(t.a), slot(turn > 0 ? t.b : t.c), slot(turn > 0 ? t.c : t.b)});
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
    // The free-th largest vertex is the last one kept: first the 16 high bits of its error...
    std::fill(counts_.begin(), counts_.end(), 0);
    for_each_vertex(rect, forced_, errors_, [&](std::int64_t, std::int64_t, std::uint8_t from, float error) {
        if (from > level) ++counts_[std::bit_cast<std::uint32_t>(error) >> 16];
    });
    std::uint64_t rank = free;
    std::size_t high = counts_.size();
    while (high-- > 0 && counts_[high] < rank) rank -= counts_[high];
    if (high == static_cast<std::size_t>(-1)) return {};  // all fit
    // ...then the rank-th of the vertices in that bucket, by error, rank and row order.
    candidates_.clear();
    for_each_vertex(rect, forced_, errors_, [&](std::int64_t x, std::int64_t z, std::uint8_t from, float error) {
        const auto bits = std::bit_cast<std::uint32_t>(error);
        if (bits >> 16 == high && from > level)
            candidates_.push_back({bits, Bintree::rank(x, z), static_cast<std::uint64_t>(z * points_x_ + x)});
    });
    const auto before = [](const Candidate& a, const Candidate& b) {
        if (a.bits != b.bits) return a.bits > b.bits;
        if (a.rank != b.rank) return a.rank > b.rank;
        return a.position < b.position;
    };
    const auto last = candidates_.begin() + static_cast<std::ptrdiff_t>(rank - 1);
    std::nth_element(candidates_.begin(), last, candidates_.end(), before);
    return {std::bit_cast<float>(last->bits), last->rank, last->position + 1};
}

void BintreeMesher::mesh(const GridRect& rect, std::uint8_t level, const Threshold& threshold, RegionMesh& mesh) const {
    mesh.vertices.clear();
    mesh.indices.clear();
    // The kept vertices are the forced ones and those beyond the threshold: one pass in row
    // order numbers them, and the triangles take their numbers from it.
    const auto vertices = static_cast<std::size_t>((rect.x1 - rect.x0 + 1) * (rect.z1 - rect.z0 + 1));
    if (slots_.size() < vertices) slots_.resize(vertices);
    std::size_t at = 0;
    for_each_vertex(rect, forced_, errors_, [&](std::int64_t x, std::int64_t z, std::uint8_t from, float error) {
        const bool kept = from <= level || beyond(threshold, error, x, z, points_x_);
        slots_[at++] = kept ? static_cast<std::uint32_t>(mesh.vertices.size()) : NO_SLOT;
        if (kept) mesh.vertices.push_back({x, z});
    });
    Collector collector{errors_, forced_, points_x_, points_z_, rect, level, threshold, slots_.data(), mesh.indices};
    for (const BintreeTriangle& root : tree_.roots()) collector.visit(root);
}

RegionMesh BintreeMesher::mesh(const GridRect& rect, std::uint8_t level, const Threshold& threshold) const {
    RegionMesh result;
    mesh(rect, level, threshold, result);
    return result;
}

}  // namespace veldrane::exporter
