// Seam reconciliation over a hash map from grid vertex to its canonical (height, dx, dz).
// Only edge samples are visited; interior samples are never touched.
#include "geometry/seams.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <unordered_map>

#include "contracts/error.hpp"
#include "contracts/number_text.hpp"

namespace veldrane::geometry {

namespace {

using Triple = std::array<double, 3>;

// Grid indices are non-negative and far below 2^32 under the stored-point budget.
std::uint64_t vertex_key(const GridVertex& v) {
    return (static_cast<std::uint64_t>(v.x) << 32) | static_cast<std::uint64_t>(v.z);
}

bool rank_before(const Patch* a, const Patch* b) {
    return std::tuple(a->kind, a->lattice_row, a->lattice_column) <
           std::tuple(b->kind, b->lattice_row, b->lattice_column);
}

}  // namespace

bool close_to_canonical(double value, double canonical) {
    if (std::isnan(value) || std::isnan(canonical)) return false;
    if (std::isinf(value) || std::isinf(canonical)) return value == canonical;
    return std::fabs(value - canonical) <= 1e-09 + 1e-12 * std::fabs(canonical);
}

void reconcile_seams(std::vector<Patch>& patches) {
    std::vector<Patch*> visiting;
    std::size_t edge_samples = 0;
    for (Patch& patch : patches) {
        visiting.push_back(&patch);
        edge_samples += 2 * (patch.nx() + patch.nz());
    }
    std::stable_sort(visiting.begin(), visiting.end(), rank_before);

    std::unordered_map<std::uint64_t, Triple> seam_map;
    seam_map.reserve(edge_samples);
    for (Patch* patch : visiting) {
        // Sources are visited first and share no vertex with one another, so they only
        // ever meet their own corners again, with the same values: they are never written.
        const bool writable = patch->kind != PatchKind::source;
        for (Side side : SIDES) {
            const EdgeView heights = edge(*patch->heights, side);
            const EdgeView dx = edge(*patch->dx, side);
            const EdgeView dz = edge(*patch->dz, side);
            const std::vector<GridVertex> vertices = patch->edge_coordinates(side);
            for (std::size_t i = 0; i < vertices.size(); ++i) {
                const Triple value = {heights[i], dx[i], dz[i]};
                const auto [entry, inserted] = seam_map.try_emplace(vertex_key(vertices[i]), value);
                if (inserted) continue;
                const Triple& canonical = entry->second;
                contracts::require(close_to_canonical(value[0], canonical[0]) &&
                                       close_to_canonical(value[1], canonical[1]) &&
                                       close_to_canonical(value[2], canonical[2]),
                                   [&] {
                                       return "Incompatible seam at grid vertex " +
                                              contracts::pair_text(vertices[i].x, vertices[i].z);
                                   });
                if (writable) {
                    heights[i] = canonical[0];
                    dx[i] = canonical[1];
                    dz[i] = canonical[2];
                }
            }
        }
    }
}

}  // namespace veldrane::geometry
