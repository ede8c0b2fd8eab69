// The glb within a vertex budget, read back as a consumer reads it: the budget held, every
// patch border vertex kept bit for bit as the full glb has it (all of its attributes), and the
// stated error the one measured here against the package's heights.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "contracts/error.hpp"
#include "export/gltf/glb.hpp"
#include "export/lod/simplified_terrain.hpp"
#include "export/world.hpp"
#include "export_fixture.hpp"
#include "mesh_check.hpp"
#include "support/scratch_directory.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {
namespace {

namespace fs = std::filesystem;
using contracts::Json;
using testing::Glb;

using testing::measured_error;
using testing::ReadMesh;
using testing::twice_area;

// Collects the terrain meshes by node name, which the tests look up by patch id, with vertices in
// world grid indices so that the full and the simplified glb can be matched vertex by vertex.
std::map<std::string, ReadMesh> patch_meshes(const Glb& glb, double spacing_m) {
    const Json& offset = glb.json.at("scenes")[0].at("extras").at("centre_offset_m");
    std::map<std::string, ReadMesh> meshes;
    for (const Json& node : glb.json.at("nodes").as_array()) {
        const Json* extras = node.find("extras");
        // Nodes that carry no grid_x are not terrain patches and are passed over.
        if (!extras || !extras->find("grid_x")) continue;
        const std::string& name = node.at("name").as_string();
        // The offset's first and third numbers are the horizontal ones; the middle one is not
        // needed to find a grid index.
        meshes[name] = testing::read_mesh(glb, name, spacing_m, offset[0].as_number(), offset[2].as_number());
    }
    return meshes;
}

// One world of 2 by 2 patches and its full glb are made once and serve as the reference for both
// tests, which write their own files under other names in the same scratch directory.
class SimplifiedGlb : public ::testing::Test {
protected:
    // 0.3 has no exact binary form, so positions come back slightly off and must be rounded to
    // find their vertex.
    static constexpr double SPACING = 0.3;
    static void SetUpTestSuite() {
        scratch_ = new test_support::ScratchDirectory();
        test_support::WorldOptions options;
        options.bundle.extra_entities = 3;
        package_ = new fs::path(testing::compile_world_package(scratch_->path(), 2, 2, 23, 19, SPACING, 4, options));
        world_ = new World(load_world(validation::validate_package(*package_)));
        write_glb(*world_, scratch_->path() / "full.glb");
        full_ = new Glb(testing::read_glb(scratch_->path() / "full.glb"));
    }
    static void TearDownTestSuite() {
        delete full_;
        delete world_;
        delete package_;
        delete scratch_;
    }

    static inline test_support::ScratchDirectory* scratch_ = nullptr;
    static inline fs::path* package_ = nullptr;
    static inline World* world_ = nullptr;
    static inline Glb* full_ = nullptr;
};

TEST_F(SimplifiedGlb, KeepsThePatchBordersBitForBitAndStatesItsMeasuredError) {
    // Counted patch by patch, as the meshes are written: a vertex on a border that two patches
    // share counts once for each.
    std::uint64_t full_vertices = 0;
    for (const TerrainPatch& patch : world_->grid.patches())
        full_vertices += static_cast<std::uint64_t>(patch.nx() * patch.nz());
    std::uint64_t smallest = 0;
    try {
        // Four vertices cannot hold the borders of four patches, so this must be refused, and the
        // message tells the smallest budget that will do.
        simplify_terrain(world_->grid, 4);
        FAIL() << "a budget of 4 vertices was taken";
    } catch (const contracts::CompilerError& error) {
        const std::string message = error.message();
        const std::string tail = "--max-vertices must be at least ";
        ASSERT_NE(message.find(tail), std::string::npos) << message;
        smallest = std::stoull(message.substr(message.find(tail) + tail.size()));
        // Building the whole message again from the number read at its end shows that both numbers
        // in it agree and that nothing follows the second.
        EXPECT_EQ(message, "The patch borders need " + std::to_string(smallest) + " vertices: " + tail + std::to_string(smallest));
    }
    ASSERT_LT(smallest, full_vertices);
    // One vertex less must be refused too, while the loop below takes `smallest` itself, so the
    // stated minimum is exact.
    EXPECT_THROW(simplify_terrain(world_->grid, smallest - 1), contracts::CompilerError);

    const std::map<std::string, ReadMesh> full = patch_meshes(*full_, SPACING);
    // Infinity lets the first budget pass the comparison with the one before it.
    double previous_error = INFINITY;
    // The budgets rise from the least allowed, through the middle, to one vertex short of
    // everything, an order the check on falling errors relies on.
    for (const std::uint64_t budget : {smallest, (smallest + full_vertices) / 2, full_vertices - 1}) {
        SCOPED_TRACE(budget);
        const SimplifiedTerrain terrain = simplify_terrain(world_->grid, budget);
        const fs::path output = scratch_->path() / ("budget-" + std::to_string(budget) + ".glb");
        const GlbSummary summary = write_glb(*world_, output, &terrain);
        // The budget is not just a ceiling here: all of it is used, to the last vertex.
        EXPECT_EQ(summary.terrain_vertices, budget);
        EXPECT_EQ(summary.full_vertices, full_vertices);
        const Glb glb = testing::read_glb(output);
        const double stated = glb.json.at("scenes")[0].at("extras").at("max_vertical_error_m").as_number();
        // The comparison is exact, so the number must come through the glb's JSON text unchanged.
        EXPECT_EQ(summary.max_vertical_error_m, stated);

        const std::map<std::string, ReadMesh> meshes = patch_meshes(glb, SPACING);
        std::uint64_t vertices = 0;
        double measured = 0.0;
        for (const TerrainPatch& patch : world_->grid.patches()) {
            SCOPED_TRACE(patch.id);
            const ReadMesh& mesh = meshes.at(patch.id);
            const ReadMesh& reference = full.at(patch.id);
            vertices += mesh.vertices.size();
            // Each vertex as the full glb writes it, the border's all there.
            std::map<std::pair<std::int64_t, std::int64_t>, const std::string*> kept;
            // The map points into the mesh's own strings, which outlive it. Two vertices at one
            // place would share an entry, which the size check further down brings to light.
            for (const testing::MeshVertex& v : mesh.vertices) kept[{v.x, v.z}] = &v.bytes;
            for (const testing::MeshVertex& v : reference.vertices) {
                // The patch's first and last column and row in world indices; with grid_x 10 and
                // nx() 5 the columns are 10 and 14.
                const bool border = v.x == patch.grid_x || v.z == patch.grid_z || v.x == patch.grid_x + patch.nx() - 1 ||
                                    v.z == patch.grid_z + patch.nz() - 1;
                const auto found = kept.find({v.x, v.z});
                if (border) {
                    EXPECT_NE(found, kept.end()) << v.x << ", " << v.z;
                }
                // An inner vertex may have been dropped, which is no failure, but one that was
                // kept must have the same bytes as in the full glb, its other attributes included.
                if (found != kept.end()) {
                    EXPECT_EQ(*found->second, v.bytes) << v.x << ", " << v.z;
                }
            }
            EXPECT_EQ(kept.size(), mesh.vertices.size());
            // The triangles face up and cover the patch once.
            std::int64_t area = 0;
            for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
                const std::int64_t a = twice_area(mesh.vertices[mesh.indices[t]], mesh.vertices[mesh.indices[t + 1]],
                                                  mesh.vertices[mesh.indices[t + 2]]);
                EXPECT_GT(a, 0);
                area += a;
            }
            // Twice the area of the patch's rectangle, in cells: 3 by 3 vertices span 4 cells and
            // give 8. With every triangle positive, a gap or an overlap alone would change the
            // sum.
            EXPECT_EQ(area, 2 * (patch.nx() - 1) * (patch.nz() - 1));
            measured = std::max(measured, measured_error(mesh, world_->grid));
        }
        EXPECT_EQ(vertices, budget);
        // The stated and the measured error are worked out separately, so they may differ in the
        // last digits.
        EXPECT_NEAR(stated, measured, 1e-12);
        // Even the largest of these budgets drops a vertex, and on this ground that must show as
        // an error above 0.
        EXPECT_GT(stated, 0.0);
        // More vertices must not make the terrain worse than the smaller budget before did.
        EXPECT_LE(stated, previous_error);
        previous_error = stated;
    }
}

TEST_F(SimplifiedGlb, ABudgetOfEveryVertexGivesTheFullMeshes) {
    // A million is far more than this world has, so nothing needs to be dropped.
    const SimplifiedTerrain terrain = simplify_terrain(world_->grid, 1'000'000);
    ASSERT_TRUE(terrain.full_resolution());
    write_glb(*world_, scratch_->path() / "all.glb", &terrain);
    const Glb glb = testing::read_glb(scratch_->path() / "all.glb");
    // Passing an unsimplified terrain must write the same binary data, byte for byte, as passing
    // none.
    EXPECT_EQ(glb.binary, full_->binary);
    EXPECT_EQ(glb.json.at("scenes")[0].at("extras").at("max_vertical_error_m"), Json(0.0));
}

}  // namespace
}  // namespace veldrane::exporter
