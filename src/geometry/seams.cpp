// Seam reconciliation over a hash table from grid vertex to its canonical (height, dx, dz).
// Only edge samples are visited; interior samples are never touched.
#include "geometry/seams.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <tuple>

#include "contracts/error.hpp"
#include "contracts/number_text.hpp"
#include "contracts/vertex_table.hpp"

namespace veldrane::geometry {

namespace {

using Triple = std::array<double, 3>;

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

    // Most edge samples lie on a seam that two patches share.
    contracts::VertexTable<Triple> seam_map(edge_samples / 2);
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
                const auto [entry, inserted] = seam_map.try_emplace(vertices[i].x, vertices[i].z, value);
                if (inserted) continue;
                const Triple& canonical = *entry;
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
