// The threshold is a selection without a copy of the errors: over their bit patterns (a
// non-negative float orders as its bits do) in two passes of 16 bits, then over the ranks of
// the vertices tied at that error, then along the rows for those tied at that rank too. The mesh is the
// bintree's triangles from its two roots down, split wherever the midpoint is kept; a
// triangle that would cross the rectangle's side always splits, since the side is forced.
#include "export/lod/bintree_mesh.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <stdexcept>

#include "contracts/interrupt.hpp"

namespace veldrane::exporter {

namespace {

template <class Visit>
void for_each_vertex(const GridRect& rect, Visit&& visit) {
    for (std::int64_t z = rect.z0; z <= rect.z1; ++z) {
        if (z % 256 == 0) contracts::check_interrupt();
        for (std::int64_t x = rect.x0; x <= rect.x1; ++x) visit(x, z);
    }
}

struct Collector {
    const Bintree& tree;
    const BintreeErrors& errors;
    const ForcedVertices& forced;
    std::int64_t points_x, points_z;
    GridRect rect;
    std::uint8_t level;
    Threshold threshold;
    std::vector<std::uint64_t> corners;  // world vertex keys, three a triangle

    bool kept(const GridPoint& m) const {
        if (forced.forced(m.x, m.z, level)) return true;
        if (m.x >= points_x || m.z >= points_z) return false;
        const float error = errors.at(m.x, m.z);
        if (error != threshold.error) return error > threshold.error;
        const int rank = Bintree::rank(m.x, m.z);
        if (rank != threshold.rank) return rank > threshold.rank;
        return static_cast<std::uint64_t>(m.z * points_x + m.x) < threshold.position;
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
        const GridPoint& second = turn > 0 ? t.b : t.c;
        const GridPoint& third = turn > 0 ? t.c : t.b;
        for (const GridPoint& p : {t.a, second, third})
            corners.push_back(static_cast<std::uint64_t>(p.z * points_x + p.x));
    }
};

}  // namespace

std::uint64_t BintreeMesher::forced_count(const GridRect& rect, std::uint8_t level) const {
    std::uint64_t count = 0;
    for_each_vertex(rect, [&](std::int64_t x, std::int64_t z) { count += forced_.forced(x, z, level) ? 1 : 0; });
    return count;
}

Threshold BintreeMesher::threshold(const GridRect& rect, std::uint8_t level, std::uint64_t free) const {
    if (free == 0) return {std::numeric_limits<float>::infinity(), 0, 0};
    // `rank` counts down to the free-th largest vertex: the last one kept.
    std::uint64_t rank = free;
    const auto for_each_free = [&](auto&& visit) {
        for_each_vertex(rect, [&](std::int64_t x, std::int64_t z) {
            if (!forced_.forced(x, z, level)) visit(x, z, std::bit_cast<std::uint32_t>(errors_.at(x, z)));
        });
    };
    // The bucket of the rank-th largest, and rank within it; none when there are fewer.
    std::vector<std::uint64_t> counts(65536);
    const auto select = [&](auto&& bucket_of) -> std::optional<std::size_t> {
        std::fill(counts.begin(), counts.end(), 0);
        for_each_free([&](std::int64_t x, std::int64_t z, std::uint32_t bits) {
            if (const int bucket = bucket_of(x, z, bits); bucket >= 0) ++counts[static_cast<std::size_t>(bucket)];
        });
        for (std::size_t bucket = counts.size(); bucket-- > 0;) {
            if (counts[bucket] >= rank) return bucket;
            rank -= counts[bucket];
        }
        return std::nullopt;
    };
    const auto high = select([](std::int64_t, std::int64_t, std::uint32_t bits) { return static_cast<int>(bits >> 16); });
    if (!high) return {};
    const auto low = select([&](std::int64_t, std::int64_t, std::uint32_t bits) {
        return bits >> 16 == *high ? static_cast<int>(bits & 0xFFFF) : -1;
    });
    const auto bits = static_cast<std::uint32_t>(*high << 16 | *low);
    const auto tied_rank = select([&](std::int64_t x, std::int64_t z, std::uint32_t value) {
        return value == bits ? Bintree::rank(x, z) : -1;
    });
    // The rank-th of the vertices tied at both, in row order, is the last one kept.
    std::uint64_t position = 0;
    for_each_free([&](std::int64_t x, std::int64_t z, std::uint32_t value) {
        if (value == bits && Bintree::rank(x, z) == static_cast<int>(*tied_rank) && rank-- == 1)
            position = static_cast<std::uint64_t>(z * points_x_ + x) + 1;
    });
    return {std::bit_cast<float>(bits), static_cast<int>(*tied_rank), position};
}

RegionMesh BintreeMesher::mesh(const GridRect& rect, std::uint8_t level, const Threshold& threshold) const {
    contracts::check_interrupt();
    Collector collector{tree_, errors_, forced_, points_x_, points_z_, rect, level, threshold, {}};
    for (const BintreeTriangle& root : tree_.roots()) collector.visit(root);

    std::vector<std::uint64_t> keys = collector.corners;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    RegionMesh mesh;
    mesh.vertices.reserve(keys.size());
    for (const std::uint64_t key : keys)
        mesh.vertices.push_back({static_cast<std::int64_t>(key % static_cast<std::uint64_t>(points_x_)),
                                 static_cast<std::int64_t>(key / static_cast<std::uint64_t>(points_x_))});
    mesh.indices.reserve(collector.corners.size());
    for (const std::uint64_t key : collector.corners)
        mesh.indices.push_back(static_cast<std::uint32_t>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin()));
    return mesh;
}

}  // namespace veldrane::exporter
