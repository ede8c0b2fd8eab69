#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <random>

#include "contracts/error.hpp"
#include "geometry/constructors.hpp"
#include "geometry/lattice.hpp"
#include "geometry/seams.hpp"
#include "geometry/terrain_fixture.hpp"

namespace veldrane::geometry {
namespace {

using contracts::Grid;
using test_support::surface_layout;

std::vector<std::string> identifiers(const std::vector<Patch>& patches) {
    std::vector<std::string> ids;
    for (const Patch& p : patches) ids.push_back(p.identifier);
    return ids;
}

double wavy(double x, double z) { return 30.0 * std::sin(x / 13.0 + 0.3) * std::cos(z / 11.0) + 0.02 * x * z; }

TEST(BuildPatches, LatticeOrderAndCounts) {
    using Ids = std::vector<std::string>;
    EXPECT_EQ(identifiers(build_patches(surface_layout(1, 1, 3, 3, 2, 1.0, wavy), 1.0, 2)), Ids{"map-0-0"});
    EXPECT_EQ(identifiers(build_patches(surface_layout(2, 2, 3, 3, 2, 1.0, wavy), 1.0, 2)),
              (Ids{"map-0-0", "strip-0-1", "map-0-1", "strip-1-0", "corner-1-1", "strip-1-2", "map-1-0",
                   "strip-2-1", "map-1-1"}));
    const auto patches = build_patches(surface_layout(2, 3, 3, 4, 2, 1.0, wavy), 1.0, 2);
    std::map<PatchKind, int> kinds;
    for (const Patch& p : patches) ++kinds[p.kind];
    EXPECT_EQ(patches.size(), 15u);
    EXPECT_EQ(kinds[PatchKind::source], 6);
    EXPECT_EQ(kinds[PatchKind::transition], 7);
    EXPECT_EQ(kinds[PatchKind::corner], 2);
    for (std::size_t i = 1; i < patches.size(); ++i)
        EXPECT_LT(std::pair(patches[i - 1].lattice_row, patches[i - 1].lattice_column),
                  std::pair(patches[i].lattice_row, patches[i].lattice_column));
}

std::array<std::uint64_t, 4> bits(const Patch& p, std::size_t i, std::size_t j) {
    return {std::bit_cast<std::uint64_t>((*p.heights)(i, j)), std::bit_cast<std::uint64_t>((*p.dx)(i, j)),
            std::bit_cast<std::uint64_t>((*p.dz)(i, j)), std::bit_cast<std::uint64_t>((*p.dxz)(i, j))};
}

TEST(BuildPatches, IndependentOfBundleOrderAndLeavesBundlesUnchanged) {
    auto bundles = surface_layout(2, 3, 5, 4, 3, 1.5, wavy);
    std::vector<Grid> before;
    for (const auto& b : bundles) before.push_back(*b.heights);
    const auto in_order = build_patches(bundles, 1.5, 3);
    std::reverse(bundles.begin(), bundles.end());
    std::swap(bundles[1], bundles[4]);
    const auto shuffled = build_patches(bundles, 1.5, 3);
    ASSERT_EQ(identifiers(in_order), identifiers(shuffled));
    for (std::size_t k = 0; k < in_order.size(); ++k)
        for (std::size_t i = 0; i < in_order[k].nz(); ++i)
            for (std::size_t j = 0; j < in_order[k].nx(); ++j)
                ASSERT_EQ(bits(in_order[k], i, j), bits(shuffled[k], i, j)) << in_order[k].identifier;

    std::reverse(bundles.begin(), bundles.end());
    std::swap(bundles[1], bundles[4]);
    for (std::size_t k = 0; k < bundles.size(); ++k) {
        EXPECT_TRUE(std::ranges::equal(bundles[k].heights->values(), before[k].values(),
                                       [](double a, double b) { return std::bit_cast<std::uint64_t>(a) ==
                                                                       std::bit_cast<std::uint64_t>(b); }));
        // The source patch still shares the bundle's grid, and its derivatives are as built alone.
        const Patch alone = source_patch(bundles[k], 1.5, 3);
        const Patch& built = *std::ranges::find(in_order, alone.identifier, &Patch::identifier);
        EXPECT_EQ(built.heights, bundles[k].heights);
        EXPECT_EQ(*built.dx, *alone.dx);
        EXPECT_EQ(*built.dz, *alone.dz);
    }
}

// Strips are visited before corner patches, so along a strip's edge with a corner patch
// the corner takes the strip's values, on its west edge as on its east edge (a strip later
// in lattice order); the sources' values win at source corners.
TEST(BuildPatches, ReconcilesInKindOrder) {
    const double spacing = 1.7;
    const std::int64_t g = 5;
    const auto bundles = surface_layout(2, 2, 4, 4, g, spacing, wavy);
    std::vector<Patch> s;
    for (const auto& b : bundles) s.push_back(source_patch(b, spacing, g));
    const Patch west = strip_patch(s[0], s[2], "z", spacing, g);  // strip-1-0, unreconciled
    const Patch east = strip_patch(s[1], s[3], "z", spacing, g);  // strip-1-2
    const Patch corner = corner_patch(s[0], s[1], s[2], s[3], spacing, g);
    const auto patches = build_patches(bundles, spacing, g);
    const Patch& built_corner = patches[4];
    ASSERT_EQ(built_corner.identifier, "corner-1-1");

    bool rounding_differs = false;
    for (const auto& [strip, strip_side, corner_side] :
         {std::tuple(&west, Side::east, Side::west), std::tuple(&east, Side::west, Side::east)}) {
        for (const auto& [built, unreconciled, alone] :
             {std::tuple(built_corner.heights, strip->heights, corner.heights),
              std::tuple(built_corner.dx, strip->dx, corner.dx), std::tuple(built_corner.dz, strip->dz, corner.dz)}) {
            const ConstEdgeView got = edge(std::as_const(*built), corner_side);
            const ConstEdgeView expected = edge(std::as_const(*unreconciled), strip_side);
            const ConstEdgeView own = edge(std::as_const(*alone), corner_side);
            for (std::size_t j = 1; j < static_cast<std::size_t>(g); ++j) {  // between the source corners
                EXPECT_EQ(got[j], expected[j]) << side_name(corner_side) << " " << j;
                rounding_differs = rounding_differs || own[j] != expected[j];
            }
        }
    }
    EXPECT_TRUE(rounding_differs) << "fixture too tame: corner and strips agree bit for bit before reconciling";

    // Source corner vertex shared by map-0-0, strip-0-1, strip-1-0 and corner-1-1.
    auto expected = bits(s[0], 3, 3);
    expected[3] = 0;  // dxz is not reconciled
    for (const auto& [patch, i, j] : {std::tuple(&patches[1], 3u, 0u), std::tuple(&patches[3], 0u, 3u),
                                      std::tuple(&built_corner, 0u, 0u)}) {
        auto got = bits(*patch, i, j);
        got[3] = 0;
        EXPECT_EQ(got, expected) << patch->identifier;
    }
}

TEST(Seams, CloseToCanonical) {
    const double inf = INFINITY;
    struct Case { double value, canonical; bool close; };
    for (const Case& c : {Case{500.0 + 1.2e-09, 500.0, true}, Case{1.2e-09, 0.0, false},
                          Case{1e-09, 0.0, true}, Case{-1e-09, 0.0, true},
                          Case{1e6 + 1.5e-06, 1e6, false}, Case{1e6 + 1e-06, 1e6, true},
                          Case{inf, inf, true}, Case{-inf, inf, false}, Case{1e308, inf, false},
                          Case{inf, 1e308, false}, Case{NAN, NAN, false}, Case{0.0, NAN, false},
                          Case{NAN, 0.0, false},
                          // The relative part scales with the canonical value only.
                          Case{-4.000000000004001e-10, 6e-10, true}, Case{6e-10, -4.000000000004001e-10, false}})
        EXPECT_EQ(close_to_canonical(c.value, c.canonical), c.close) << c.value << " vs " << c.canonical;
}

// Two hand-made patches sharing the grid line z = 1 for x = 0 .. 2.
std::vector<Patch> two_patches(double offset_at_x1, double offset_at_x2) {
    Patch strip;
    strip.identifier = "strip-0-1";
    strip.kind = PatchKind::transition;
    strip.lattice_column = 1;
    strip.heights = std::make_shared<Grid>(2, 3, 0.0);
    strip.dx = std::make_shared<Grid>(2, 3, 500.0);
    strip.dz = std::make_shared<Grid>(2, 3, 0.0);
    strip.dxz = std::make_shared<Grid>(2, 3, 0.0);
    Patch corner = strip;
    corner.identifier = "corner-1-1";
    corner.kind = PatchKind::corner;
    corner.lattice_row = 1;
    corner.grid_z = 1;
    corner.heights = std::make_shared<Grid>(2, 3, 0.0);
    corner.dx = std::make_shared<Grid>(2, 3, 500.0);
    (*corner.heights)(0, 1) = offset_at_x1;
    (*corner.heights)(0, 2) = offset_at_x2;
    (*corner.dx)(0, 1) = 500.0 + offset_at_x1;
    return {corner, strip};  // visiting order comes from the kinds, not from this order
}

TEST(Seams, RewritesCloseValuesToTheCanonicalOnes) {
    auto patches = two_patches(1e-09, -1e-09);
    reconcile_seams(patches);
    const Patch& corner = patches[0];
    EXPECT_EQ((*corner.heights)(0, 1), 0.0);
    EXPECT_EQ((*corner.heights)(0, 2), 0.0);
    EXPECT_EQ((*corner.dx)(0, 1), 500.0);
    EXPECT_EQ(*patches[1].heights, Grid(2, 3, 0.0));
}

TEST(Seams, NamesTheFirstIncompatibleVertex) {
    auto patches = two_patches(1.2e-09, 5.0);
    try {
        reconcile_seams(patches);
        FAIL() << "no error";
    } catch (const contracts::CompilerError& e) {
        EXPECT_STREQ(e.what(), "Incompatible seam at grid vertex (1, 1)");
    }
}

// Smooth random terrain on a 3 by 3 layout: after reconciliation every shared vertex holds
// one bit-identical triple, and across every seam the terrain is continuous in slope.
TEST(BuildPatches, SeamsAreExactAndSmoothOnRandomTerrain) {
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937_64 random(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        struct Wave { double amplitude, kx, kz, phase; };
        std::vector<Wave> waves;
        double curvature_bound = 0.0;  // bound on |second derivative| of the surface along any axis
        for (int w = 0; w < 4; ++w) {
            const double wavelength = 60.0 + 120.0 * unit(random);
            const double angle = 6.283185307179586 * unit(random);
            const double k = 6.283185307179586 / wavelength;
            waves.push_back({2.0 + 8.0 * unit(random), k * std::cos(angle), k * std::sin(angle),
                             6.283185307179586 * unit(random)});
            curvature_bound += waves.back().amplitude * k * k;
        }
        auto surface = [&](double x, double z) {
            double h = 100.0;
            for (const Wave& w : waves) h += w.amplitude * std::sin(w.kx * x + w.kz * z + w.phase);
            return h;
        };
        const double spacing = 1.3;
        const std::int64_t g = 6;
        auto patches = build_patches(surface_layout(3, 3, 17, 13, g, spacing, surface), spacing, g);
        ASSERT_EQ(patches.size(), 25u);

        // Every vertex: the first triple seen; every later holder must match it bit for bit.
        std::map<std::pair<std::int64_t, std::int64_t>, std::array<std::uint64_t, 4>> seen;
        std::size_t shared = 0;
        for (const Patch& p : patches)
            for (std::size_t i = 0; i < p.nz(); ++i)
                for (std::size_t j = 0; j < p.nx(); ++j) {
                    auto triple = bits(p, i, j);
                    triple[3] = 0;
                    const auto [entry, inserted] = seen.try_emplace(
                        {p.grid_x + static_cast<std::int64_t>(j), p.grid_z + static_cast<std::int64_t>(i)}, triple);
                    if (inserted) continue;
                    ++shared;
                    ASSERT_EQ(entry->second, triple) << p.identifier << " row " << i << " column " << j;
                }
        // The patches tile the world: every sample beyond one per world vertex is a shared one.
        const std::size_t world_columns = 3 * 16 + 2 * g + 1, world_rows = 3 * 12 + 2 * g + 1;
        std::size_t samples = 0;
        for (const Patch& p : patches) samples += p.heights->size();
        EXPECT_EQ(seen.size(), world_columns * world_rows);
        EXPECT_EQ(shared, samples - seen.size());

        // One-sided differences at a seam vertex v, each over one cell on its own side:
        // (h(v) - h(v - s)) / s = h'(v) - (s/2) h''(a) and (h(v + s) - h(v)) / s = h'(v) + (s/2) h''(b),
        // with h' continuous at v. So they differ by at most (s/2) (|h''| west + |h''| east).
        // Sources sample the surface itself (|h''| <= curvature_bound); a Hermite line's
        // curvature also carries the error of the one-sided edge slopes it starts from,
        // (s/2) h'' per slope over a width of g cells, which adds at most 3/g of the bound
        // at each end: allowing twice the bound on each side covers both. So a slope jump
        // larger than 2 s curvature_bound fails; that is about a tenth of the slopes here.
        const double tolerance = 0.5 * spacing * (2.0 * curvature_bound + 2.0 * curvature_bound);
        std::map<std::pair<std::int64_t, std::int64_t>, const Patch*> at;
        for (const Patch& p : patches) at[{p.lattice_row, p.lattice_column}] = &p;
        for (const Patch& west : patches) {
            if (const auto e = at.find({west.lattice_row, west.lattice_column + 1}); e != at.end()) {
                const Patch& east = *e->second;
                const Grid& a = *west.heights;
                const Grid& b = *east.heights;
                for (std::size_t i = 0; i < a.rows(); ++i) {
                    const std::size_t v = a.columns() - 1;
                    const double left = (a(i, v) - a(i, v - 1)) / spacing;
                    const double right = (b(i, 1) - b(i, 0)) / spacing;
                    ASSERT_LE(std::fabs(left - right), tolerance) << west.identifier << " east, row " << i;
                }
            }
            if (const auto s = at.find({west.lattice_row + 1, west.lattice_column}); s != at.end()) {
                const Grid& a = *west.heights;
                const Grid& b = *s->second->heights;
                const std::size_t v = a.rows() - 1;
                for (std::size_t j = 0; j < a.columns(); ++j) {
                    const double up = (a(v, j) - a(v - 1, j)) / spacing;
                    const double down = (b(1, j) - b(0, j)) / spacing;
                    ASSERT_LE(std::fabs(up - down), tolerance) << west.identifier << " south, column " << j;
                }
            }
        }
    }
}

}  // namespace
}  // namespace veldrane::geometry
