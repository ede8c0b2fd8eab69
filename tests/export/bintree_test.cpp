// The bintree simplifier on small worlds of rough heights: its geometry against a plain
// recursive split, its meshes against the properties the exports rely on, and the measured
// error against a brute-force search over the grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "export/lod/bintree_mesh.hpp"
#include "export/lod/vertical_error.hpp"

namespace veldrane::exporter {
namespace {

// One patch of points_x by points_z vertices at 1 m, heights rough at every scale.
WorldGrid rough_world(std::int64_t points_x, std::int64_t points_z) {
    TerrainPatch patch;
    patch.id = "map-0-0";
    patch.heights = contracts::Grid(static_cast<std::size_t>(points_z), static_cast<std::size_t>(points_x));
    for (std::int64_t z = 0; z < points_z; ++z)
        for (std::int64_t x = 0; x < points_x; ++x) {
            // A remainder from 0 to 96 over 97, so the noise lies in [0, 1) and is the same on
            // every run. At x = 1, z = 0 it is 7919 % 97 = 62, or 62/97.
            const double noise = static_cast<double>((x * 7919 + z * 104729 + x * z * 31) % 97) / 97.0;
            patch.heights(static_cast<std::size_t>(z), static_cast<std::size_t>(x)) =
                10.0 * std::sin(static_cast<double>(x) / 6.0) * std::cos(static_cast<double>(z) / 9.0) + noise;
        }
    // low and high are iterators into the patch's own values, so they are read before the patch is
    // moved.
    const auto [low, high] = std::minmax_element(patch.heights.values().begin(), patch.heights.values().end());
    patch.lowest_m = *low;
    patch.highest_m = *high;
    std::vector<TerrainPatch> patches;
    patches.push_back(std::move(patch));
    return WorldGrid(1.0, 1, 1, std::move(patches));
}

// Doubled so that it stays an exact integer: (0, 0), (0, 1), (1, 0) gives 1 * 1 - 0 * 0 = 1, half
// a cell. Swapping two corners flips the sign, and corners in one line give 0.
std::int64_t twice_area(const GridPoint& a, const GridPoint& b, const GridPoint& c) {
    // Positive when a -> b -> c is counter-clockwise seen from above (x east, z south).
    return (c.x - a.x) * (b.z - a.z) - (b.x - a.x) * (c.z - a.z);
}

// Records every triangle that splits under the vertex where it is cut, then follows its children
// down. Triangles that do not split end the recursion and are not recorded, so a vertex's entry
// lists just the triangles that it halves.
void split(const BintreeTriangle& t, std::map<std::pair<std::int64_t, std::int64_t>, std::vector<BintreeTriangle>>& by_midpoint) {
    if (!Bintree::splits(t)) return;
    const GridPoint m = Bintree::midpoint(t);
    by_midpoint[{m.x, m.z}].push_back(t);
    for (const BintreeTriangle& child : Bintree::children(t)) split(child, by_midpoint);
}

// Bintree::diamond finds a vertex's diamond from the coordinates alone; walking down from the
// roots gives the same answer the slow way. The 13 by 16 area needs a square of 16, and vertices
// past x = 13 are compared too.
TEST(Bintree, DiamondsAreThoseOfTheRecursiveSplit) {
    const Bintree tree(13, 16);
    ASSERT_EQ(tree.size(), 16);
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<BintreeTriangle>> by_midpoint;
    for (const BintreeTriangle& root : tree.roots()) split(root, by_midpoint);
    for (std::int64_t z = 0; z <= 16; ++z)
        for (std::int64_t x = 0; x <= 16; ++x) {
            if (tree.is_corner(x, z)) continue;
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(z));
            const auto found = by_midpoint.find({x, z});
            ASSERT_NE(found, by_midpoint.end());
            const Diamond d = Bintree::diamond(x, z);
            std::set<std::pair<std::int64_t, std::int64_t>> apexes;
            for (const BintreeTriangle& t : found->second) {
                const bool same = (t.a == d.ends[0] && t.b == d.ends[1]) || (t.a == d.ends[1] && t.b == d.ends[0]);
                EXPECT_TRUE(same);
                apexes.insert({t.c.x, t.c.z});
            }
            for (const GridPoint& apex : d.apexes) {
                // A vertex on the square's edge has an apex outside it and only one triangle; an
                // inner vertex has two.
                EXPECT_EQ(apexes.count({apex.x, apex.z}), tree.inside(apex.x, apex.z) ? 1u : 0u);
                if (tree.inside(apex.x, apex.z) && !tree.is_corner(apex.x, apex.z)) {
                    // A triangle already has its apex as a corner when it is cut at this vertex,
                    // so the apex belongs to a coarser diamond, which has the higher rank. The
                    // square's corners are left out since they have no diamond.
                    EXPECT_GT(Bintree::rank(apex.x, apex.z), Bintree::rank(x, z));
                }
            }
            EXPECT_EQ(apexes.size(), found->second.size());
        }
}

// Patches of a 38 by 30 world (a bintree square of 64, so that triangles reach past its east
// and south edges), cut at two levels: level 0 along x = 17 and z = 12, level 1 also along
// x = 9, x = 29 and z = 21.
struct Level {
    std::uint8_t level;
    std::vector<std::int64_t> columns, rows;
};
// Level 1 repeats 17 and 12, so each of its rectangles lies inside one of level 0. The test that a
// coarser level forces no more relies on this.
const Level LEVELS[] = {{0, {17}, {12}}, {1, {9, 17, 29}, {12, 21}}};

// Neighbouring rectangles share their border line, since both ends are inclusive. For level 0 the
// columns become 0, 17, 37 and the rows 0, 12, 29, giving four rectangles, the first from (0, 0)
// to (17, 12).
std::vector<GridRect> rects_of(const Level& level, std::int64_t points_x, std::int64_t points_z) {
    std::vector<std::int64_t> xs{0}, zs{0};
    xs.insert(xs.end(), level.columns.begin(), level.columns.end());
    zs.insert(zs.end(), level.rows.begin(), level.rows.end());
    xs.push_back(points_x - 1);
    zs.push_back(points_z - 1);
    std::vector<GridRect> rects;
    for (std::size_t j = 0; j + 1 < zs.size(); ++j)
        for (std::size_t i = 0; i + 1 < xs.size(); ++i) rects.push_back({xs[i], zs[j], xs[i + 1], zs[j + 1]});
    return rects;
}

class BintreeMeshes : public ::testing::Test {
protected:
    static constexpr std::int64_t POINTS_X = 38, POINTS_Z = 30;
    BintreeMeshes()
        : world_(rough_world(POINTS_X, POINTS_Z)),
          heights_(world_),
          tree_(POINTS_X - 1, POINTS_Z - 1),
          errors_(tree_, heights_),
          forced_(tree_, POINTS_X, POINTS_Z),
          mesher_(tree_, errors_, forced_, POINTS_X, POINTS_Z) {
        // The mesher already exists here; the levels have to be added before the tests ask it for
        // counts, thresholds or meshes at them.
        for (const Level& level : LEVELS) forced_.add_level(level.level, level.columns, level.rows);
    }

    // Members are built in this order, and later ones take earlier ones as arguments, so moving a
    // declaration could hand over an object not yet constructed.
    WorldGrid world_;
    WorldHeights heights_;
    Bintree tree_;
    BintreeErrors errors_;
    ForcedVertices forced_;
    BintreeMesher mesher_;
};

TEST_F(BintreeMeshes, KeepBordersAndTheLargestErrorsAndTileTheirRectangle) {
    for (const Level& level : LEVELS)
        for (const GridRect& rect : rects_of(level, POINTS_X, POINTS_Z)) {
            const std::uint64_t vertices = static_cast<std::uint64_t>((rect.x1 - rect.x0 + 1) * (rect.z1 - rect.z0 + 1));
            const std::uint64_t forced = mesher_.forced_count(rect, level.level);
            // The counts are unsigned: if every vertex were forced, vertices - forced - 1 below
            // would wrap to a huge number.
            ASSERT_LT(forced, vertices);
            for (const std::uint64_t free : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{7}, (vertices - forced) / 3,
                                             vertices - forced - 1, vertices - forced, vertices}) {
                SCOPED_TRACE("level " + std::to_string(level.level) + " rect " + std::to_string(rect.x0) + "," +
                             std::to_string(rect.z0) + " free " + std::to_string(free));
                // threshold turns the wanted number of free vertices into a cut-off, and mesh
                // keeps the vertices that pass it. The count must come out exact, although keeping
                // a vertex needs the apexes of its diamond: they have to pass the same cut-off.
                const RegionMesh mesh = mesher_.mesh(rect, level.level, mesher_.threshold(rect, level.level, free));
                EXPECT_EQ(mesh.vertices.size(), forced + std::min(free, vertices - forced));

                std::set<std::pair<std::int64_t, std::int64_t>> kept;
                for (const GridPoint& v : mesh.vertices) {
                    EXPECT_TRUE(v.x >= rect.x0 && v.x <= rect.x1 && v.z >= rect.z0 && v.z <= rect.z1);
                    kept.insert({v.x, v.z});
                }
                EXPECT_EQ(kept.size(), mesh.vertices.size());
                // Every forced vertex, the border's among them; of the others, larger errors first.
                float smallest_kept = INFINITY, largest_left = -1.0f;
                // The starting values let an empty side pass: with no free vertex kept,
                // smallest_kept stays infinite; with none left out, largest_left stays -1.
                for (std::int64_t z = rect.z0; z <= rect.z1; ++z)
                    for (std::int64_t x = rect.x0; x <= rect.x1; ++x) {
                        const bool border = x == rect.x0 || x == rect.x1 || z == rect.z0 || z == rect.z1;
                        if (border) {
                            EXPECT_TRUE(forced_.forced(x, z, level.level));
                        }
                        if (forced_.forced(x, z, level.level)) {
                            EXPECT_EQ(kept.count({x, z}), 1u);
                        } else if (kept.count({x, z})) {
                            smallest_kept = std::min(smallest_kept, errors_.at(x, z));
                        } else {
                            largest_left = std::max(largest_left, errors_.at(x, z));
                        }
                    }
                EXPECT_LE(largest_left, smallest_kept);

                // Triangles face up and tile the rectangle; along a border every edge is one cell.
                std::int64_t area = 0;
                for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
                    const GridPoint corners[3] = {mesh.vertices[mesh.indices[t]], mesh.vertices[mesh.indices[t + 1]],
                                                  mesh.vertices[mesh.indices[t + 2]]};
                    const std::int64_t a = twice_area(corners[0], corners[1], corners[2]);
                    EXPECT_GT(a, 0);
                    area += a;
                    for (int e = 0; e < 3; ++e) {
                        const GridPoint& p = corners[e];
                        const GridPoint& q = corners[(e + 1) % 3];
                        const bool along = (p.x == q.x && (p.x == rect.x0 || p.x == rect.x1)) ||
                                           (p.z == q.z && (p.z == rect.z0 || p.z == rect.z1));
                        if (along) {
                            // Two meshes of one level that meet at a border then have the same
                            // vertices along it, so no crack opens between them.
                            EXPECT_EQ(std::abs(p.x - q.x) + std::abs(p.z - q.z), 1);
                        }
                    }
                }
                // Both sides are doubled areas and so exact: the rectangle of 17 by 12 cells must
                // sum to 408.
                EXPECT_EQ(area, 2 * (rect.x1 - rect.x0) * (rect.z1 - rect.z0));
            }
        }
}

TEST_F(BintreeMeshes, ACoarserLevelForcesNoMoreThanAFinerOne) {
    const GridRect world{0, 0, POINTS_X - 1, POINTS_Z - 1};
    // The counts alone could agree with different vertices, so the loop checks one by one that
    // whatever level 0 forces, level 1 forces too.
    EXPECT_LT(mesher_.forced_count(world, 0), mesher_.forced_count(world, 1));
    for (std::int64_t z = 0; z < POINTS_Z; ++z)
        for (std::int64_t x = 0; x < POINTS_X; ++x)
            if (forced_.forced(x, z, 0)) {
                EXPECT_TRUE(forced_.forced(x, z, 1)) << x << ", " << z;
            }
}

// The surface of the mesh at a grid vertex, found by searching every triangle for one that
// holds it and solving for the plane through its corners.
double brute_force_error(const RegionMesh& mesh, const GridRect& rect, const WorldGrid& world) {
    double largest = 0.0;
    for (std::int64_t z = rect.z0; z <= rect.z1; ++z)
        for (std::int64_t x = rect.x0; x <= rect.x1; ++x) {
            bool covered = false;
            for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
                const GridPoint& a = mesh.vertices[mesh.indices[t]];
                const GridPoint& b = mesh.vertices[mesh.indices[t + 1]];
                const GridPoint& c = mesh.vertices[mesh.indices[t + 2]];
                const GridPoint p{x, z};
                // A vertex on a shared edge gives zero there and is kept, so each triangle
                // touching it is measured.
                if (twice_area(a, b, p) < 0 || twice_area(b, c, p) < 0 || twice_area(c, a, p) < 0) continue;
                covered = true;
                // h = h_a + gx (x - a.x) + gz (z - a.z), the gradient from the two edges at a.
                const double ha = world.height(a.x, a.z), hb = world.height(b.x, b.z), hc = world.height(c.x, c.z);
                const double ux = static_cast<double>(b.x - a.x), uz = static_cast<double>(b.z - a.z);
                const double vx = static_cast<double>(c.x - a.x), vz = static_cast<double>(c.z - a.z);
                // det is minus twice_area(a, b, c), so it is not zero for a triangle facing up.
                // The next two lines solve gx * ux + gz * uz = hb - ha and gx * vx + gz * vz = hc
                // - ha by Cramer's rule.
                const double det = ux * vz - uz * vx;
                const double gx = ((hb - ha) * vz - (hc - ha) * uz) / det;
                const double gz = ((hc - ha) * ux - (hb - ha) * vx) / det;
                const double surface = ha + gx * static_cast<double>(x - a.x) + gz * static_cast<double>(z - a.z);
                largest = std::max(largest, std::fabs(surface - world.height(x, z)));
            }
            // A vertex under no triangle would add nothing to the maximum and leave a hole
            // unnoticed.
            EXPECT_TRUE(covered) << x << ", " << z;
        }
    return largest;
}

TEST_F(BintreeMeshes, VerticalErrorIsTheLargestDistanceAtAnyGridVertex) {
    for (const GridRect& rect : rects_of(LEVELS[0], POINTS_X, POINTS_Z))
        for (const std::uint64_t free : {0, 40, 150}) {
            const RegionMesh mesh = mesher_.mesh(rect, 0, mesher_.threshold(rect, 0, free));
            const double measured = vertical_error(mesh, heights_);
            // The two sides compute the plane in different ways, so the last bits may differ.
            EXPECT_NEAR(measured, brute_force_error(mesh, rect, world_), 1e-12);
            if (free == 0) {
                // Shows that the coarsest mesh really loses detail; two errors near zero would
                // agree without testing much.
                EXPECT_GT(measured, 0.5);
            }
        }
}

// The measure of the mesh by the interpolation the exports use: at every grid vertex each
// triangle holds, its corners' heights weighted by the exact edge functions, as one sum over
// twice its area. Small and large triangles alike must give it bit for bit.
double exact_error(const RegionMesh& mesh, const WorldHeights& heights) {
    double largest = 0.0;
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
        GridPoint p0 = mesh.vertices[mesh.indices[t]], p1 = mesh.vertices[mesh.indices[t + 1]],
                  p2 = mesh.vertices[mesh.indices[t + 2]];
        const auto edge = [](const GridPoint& a, const GridPoint& b, std::int64_t x, std::int64_t z) {
            return (b.x - a.x) * (z - a.z) - (b.z - a.z) * (x - a.x);
        };
        // edge has the opposite sign to twice_area, so a triangle facing up comes out negative and
        // has p1 and p2 swapped. After that the inner side of all three edges is positive.
        if (edge(p0, p1, p2.x, p2.z) < 0) std::swap(p1, p2);
        // Multiplying by the rounded reciprocal can differ in the last bit from dividing, and the
        // caller compares for exact equality, so these steps must not be rearranged.
        const double per_area = 1.0 / static_cast<double>(edge(p0, p1, p2.x, p2.z));
        const double h0 = heights.at(p0.x, p0.z);
        const double d1 = heights.at(p1.x, p1.z) - h0, d2 = heights.at(p2.x, p2.z) - h0;
        for (std::int64_t z = std::min({p0.z, p1.z, p2.z}); z <= std::max({p0.z, p1.z, p2.z}); ++z)
            for (std::int64_t x = std::min({p0.x, p1.x, p2.x}); x <= std::max({p0.x, p1.x, p2.x}); ++x) {
                // Each corner is weighted by the edge function of the edge opposite: e1 belongs to
                // p1 and e2 to p2. The three add up to twice the area, so p0 needs no term beyond
                // h0. At p1, e2 is 0 and e1 is the whole, which gives h0 + d1.
                const std::int64_t e1 = edge(p2, p0, x, z), e2 = edge(p0, p1, x, z);
                if (e1 < 0 || e2 < 0 || edge(p1, p2, x, z) < 0) continue;
                const double surface = h0 + (static_cast<double>(e1) * d1 + static_cast<double>(e2) * d2) * per_area;
                largest = std::max(largest, std::fabs(surface - heights.at(x, z)));
            }
    }
    return largest;
}

TEST_F(BintreeMeshes, VerticalErrorOfEverySizeOfTriangleIsTheExactInterpolation) {
    for (const Level& level : LEVELS)
        for (const GridRect& rect : rects_of(level, POINTS_X, POINTS_Z)) {
            const auto vertices = static_cast<std::uint64_t>((rect.x1 - rect.x0 + 1) * (rect.z1 - rect.z0 + 1));
            for (std::uint64_t free = 0; free <= vertices; free += 5) {
                const RegionMesh mesh = mesher_.mesh(rect, level.level, mesher_.threshold(rect, level.level, free));
                ASSERT_EQ(vertical_error(mesh, heights_), exact_error(mesh, heights_))
                    << "level " << int{level.level} << " rect " << rect.x0 << "," << rect.z0 << " free " << free;
            }
        }
}

// A terraced world whose errors take a few values, each shared by many vertices: the
// threshold keeps exactly the first vertices of the order by error, then coarser diamond,
// then row order, however many of them share the last vertex's error.
TEST(BintreeThreshold, BreaksTiesByRankThenRowOrder) {
    constexpr std::int64_t POINTS_X = 41, POINTS_Z = 27;
    TerrainPatch patch;
    patch.heights = contracts::Grid(POINTS_Z, POINTS_X);
    for (std::int64_t z = 0; z < POINTS_Z; ++z)
        for (std::int64_t x = 0; x < POINTS_X; ++x)
            patch.heights(static_cast<std::size_t>(z), static_cast<std::size_t>(x)) = static_cast<double>((x / 3 + z / 5) % 2);
    patch.lowest_m = 0.0;
    patch.highest_m = 1.0;
    std::vector<TerrainPatch> patches;
    patches.push_back(std::move(patch));
    const WorldGrid world(1.0, 1, 1, std::move(patches));
    const WorldHeights heights(world);
    const Bintree tree(POINTS_X - 1, POINTS_Z - 1);
    ForcedVertices forced(tree, POINTS_X, POINTS_Z);
    forced.add_level(0, {20}, {});
    const BintreeErrors errors(tree, heights);
    const GridRect rect{0, 0, 20, POINTS_Z - 1};
    struct Free {
        float error;
        int rank;
        // Row-major index over the whole world, not the rectangle: x = 2, z = 1 gives 1 * 41 + 2 =
        // 43.
        std::int64_t position;
    };
    std::vector<Free> order;
    for (std::int64_t z = rect.z0; z <= rect.z1; ++z)
        for (std::int64_t x = rect.x0; x <= rect.x1; ++x)
            if (!forced.forced(x, z, 0)) order.push_back({errors.at(x, z), Bintree::rank(x, z), z * POINTS_X + x});
    std::sort(order.begin(), order.end(), [](const Free& a, const Free& b) {
        if (a.error != b.error) return a.error > b.error;
        if (a.rank != b.rank) return a.rank > b.rank;
        return a.position < b.position;
    });
    std::set<float> values;
    for (const Free& v : order) values.insert(v.error);
    ASSERT_LT(values.size(), order.size() / 8) << "the errors are not shared enough to test ties";
    // The vertices of the last one's bucket listed, and (none listed) counted.
    for (const std::size_t most_listed : {std::size_t{65536}, std::size_t{0}}) {
        // The rectangle has 21 * 27 = 567 vertices, so no bucket outgrows 65536, while 0 lets none
        // be listed. Both ways must pick the same vertices.
        const BintreeMesher mesher(tree, errors, forced, POINTS_X, POINTS_Z, most_listed);
        // Going up one at a time moves the cut-off through every tie, and the free vertices kept
        // must be the first ones of the order.
        for (std::size_t free = 0; free <= order.size(); ++free) {
            const Threshold threshold = mesher.threshold(rect, 0, free);
            const RegionMesh mesh = mesher.mesh(rect, 0, threshold);
            std::set<std::int64_t> kept;
            for (const GridPoint& v : mesh.vertices)
                if (!forced.forced(v.x, v.z, 0)) kept.insert(v.z * POINTS_X + v.x);
            std::set<std::int64_t> expected;
            for (std::size_t i = 0; i < free; ++i) expected.insert(order[i].position);
            ASSERT_EQ(kept, expected) << "free " << free << " listing " << most_listed;
            // With free at 0 there is no last kept vertex, and at the full count nothing is left
            // to cut off, so the threshold's fields are checked only in between.
            if (free > 0 && free < order.size()) {
                // The threshold is the last kept vertex itself.
                EXPECT_EQ(threshold.error, order[free - 1].error);
                EXPECT_EQ(threshold.rank, order[free - 1].rank);
                // One past the last kept vertex: position 43 gives 44.
                EXPECT_EQ(threshold.position, static_cast<std::uint64_t>(order[free - 1].position) + 1);
            }
        }
    }
}

// A plane with one vertex raised, well inside a 33 by 33 world: a mesh of the plane's
// vertices draws the plane, exactly, so its error is the bump's height, and nothing elsewhere.
TEST(VerticalError, IsZeroOnAPlaneAndTheBumpOnABump) {
    for (const double bump : {0.0, 2.5}) {
        SCOPED_TRACE(bump);
        TerrainPatch patch;
        patch.heights = contracts::Grid(33, 33);
        // Quarters and halves of small integers are exact in doubles, so the test can ask for
        // equality, not closeness. The plane runs from -16 at x = 0, z = 32 to 8 at x = 32, z = 0;
        // the raised vertex, 3 - 6 + 2.5 = -0.5, stays within.
        for (std::size_t z = 0; z < 33; ++z)
            for (std::size_t x = 0; x < 33; ++x) patch.heights(z, x) = 0.25 * static_cast<double>(x) - 0.5 * static_cast<double>(z);
        patch.heights(12, 12) += bump;
        patch.lowest_m = -16.0;
        patch.highest_m = 8.0;
        std::vector<TerrainPatch> patches;
        patches.push_back(std::move(patch));
        const WorldGrid world(1.0, 1, 1, std::move(patches));
        const WorldHeights heights(world);
        const Bintree tree(32, 32);
        ForcedVertices forced(tree, 33, 33);
        forced.add_level(0, {}, {});
        // Were the bump forced, the coarse mesh would contain it and measure 0 instead of 2.5.
        ASSERT_FALSE(forced.forced(12, 12, 0));
        const BintreeErrors errors(tree, heights);
        const BintreeMesher mesher(tree, errors, forced, 33, 33);
        const GridRect rect{0, 0, 32, 32};
        const RegionMesh coarse = mesher.mesh(rect, 0, mesher.threshold(rect, 0, 0));
        EXPECT_EQ(coarse.vertices.size(), mesher.forced_count(rect, 0));
        EXPECT_EQ(vertical_error(coarse, heights), bump);
        const RegionMesh full = mesher.mesh(rect, 0, mesher.threshold(rect, 0, 33 * 33));
        EXPECT_EQ(full.vertices.size(), 33u * 33u);
        EXPECT_EQ(vertical_error(full, heights), 0.0);
    }
}

}  // namespace
}  // namespace veldrane::exporter
