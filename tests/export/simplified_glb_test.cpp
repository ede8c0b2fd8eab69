// The glb within a vertex budget, read back as a consumer reads it: the budget held, every
// patch border vertex kept bit for bit as the full glb has it, and the stated error the one
// measured here against the package's heights.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "contracts/error.hpp"
#include "export/gltf/glb.hpp"
#include "export/lod/simplified_terrain.hpp"
#include "export/world.hpp"
#include "export_fixture.hpp"
#include "support/scratch_directory.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {
namespace {

namespace fs = std::filesystem;
using contracts::Json;
using testing::Glb;

struct MeshVertex {
    std::int64_t x, z;   // world grid index
    std::string bytes;   // POSITION and NORMAL as written
};

// A patch mesh of a glb: its vertices by world grid index, and its triangles.
struct ReadMesh {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
};

std::map<std::string, ReadMesh> patch_meshes(const Glb& glb, double spacing_m) {
    const Json& extras = glb.json.at("scenes")[0].at("extras");
    const double offset_x = extras.at("centre_offset_m")[0].as_number(), offset_z = extras.at("centre_offset_m")[2].as_number();
    std::map<std::string, ReadMesh> meshes;
    for (const Json& node : glb.json.at("nodes").as_array()) {
        const Json* node_extras = node.find("extras");
        if (!node_extras || !node_extras->find("grid_x")) continue;
        const std::string& name = node.at("name").as_string();
        const std::size_t position = glb.attribute(name, "POSITION"), normal = glb.attribute(name, "NORMAL");
        const std::vector<float> positions = glb.floats(position);
        ReadMesh& mesh = meshes[name];
        for (std::size_t k = 0; k < positions.size() / 3; ++k)
            mesh.vertices.push_back({std::llround((positions[3 * k] + offset_x) / spacing_m),
                                     std::llround((positions[3 * k + 2] + offset_z) / spacing_m),
                                     std::string(glb.element_bytes(position, k)) + std::string(glb.element_bytes(normal, k))});
        mesh.indices = glb.indices(static_cast<std::size_t>(glb.primitive(name).at("indices").as_integer()));
    }
    return meshes;
}

std::int64_t twice_area(const MeshVertex& a, const MeshVertex& b, const MeshVertex& c) {
    return (c.x - a.x) * (b.z - a.z) - (b.x - a.x) * (c.z - a.z);
}

// The largest distance between the triangles' surface and the package's heights, at every
// world grid vertex a triangle covers; the surface through the plane of the triangle's corners.
double measured_error(const ReadMesh& mesh, const WorldGrid& grid) {
    double largest = 0.0;
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
        const MeshVertex& a = mesh.vertices[mesh.indices[t]];
        const MeshVertex& b = mesh.vertices[mesh.indices[t + 1]];
        const MeshVertex& c = mesh.vertices[mesh.indices[t + 2]];
        const double ha = grid.height(a.x, a.z), hb = grid.height(b.x, b.z), hc = grid.height(c.x, c.z);
        const double ux = static_cast<double>(b.x - a.x), uz = static_cast<double>(b.z - a.z);
        const double vx = static_cast<double>(c.x - a.x), vz = static_cast<double>(c.z - a.z);
        const double det = ux * vz - uz * vx;
        const double gx = ((hb - ha) * vz - (hc - ha) * uz) / det, gz = ((hc - ha) * ux - (hb - ha) * vx) / det;
        for (std::int64_t z = std::min({a.z, b.z, c.z}); z <= std::max({a.z, b.z, c.z}); ++z)
            for (std::int64_t x = std::min({a.x, b.x, c.x}); x <= std::max({a.x, b.x, c.x}); ++x) {
                const MeshVertex p{x, z, {}};
                if (twice_area(a, b, p) < 0 || twice_area(b, c, p) < 0 || twice_area(c, a, p) < 0) continue;
                const double surface = ha + gx * static_cast<double>(x - a.x) + gz * static_cast<double>(z - a.z);
                largest = std::max(largest, std::fabs(surface - grid.height(x, z)));
            }
    }
    return largest;
}

class SimplifiedGlb : public ::testing::Test {
protected:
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
    std::uint64_t full_vertices = 0;
    for (const TerrainPatch& patch : world_->grid.patches())
        full_vertices += static_cast<std::uint64_t>(patch.nx() * patch.nz());
    std::uint64_t smallest = 0;
    try {
        simplify_terrain(world_->grid, 4);
        FAIL() << "a budget of 4 vertices was taken";
    } catch (const contracts::CompilerError& error) {
        const std::string message = error.message();
        const std::string tail = "--max-vertices must be at least ";
        ASSERT_NE(message.find(tail), std::string::npos) << message;
        smallest = std::stoull(message.substr(message.find(tail) + tail.size()));
        EXPECT_EQ(message, "The patch borders need " + std::to_string(smallest) + " vertices: " + tail + std::to_string(smallest));
    }
    ASSERT_LT(smallest, full_vertices);
    EXPECT_THROW(simplify_terrain(world_->grid, smallest - 1), contracts::CompilerError);

    const std::map<std::string, ReadMesh> full = patch_meshes(*full_, SPACING);
    double previous_error = INFINITY;
    for (const std::uint64_t budget : {smallest, (smallest + full_vertices) / 2, full_vertices - 1}) {
        SCOPED_TRACE(budget);
        const SimplifiedTerrain terrain = simplify_terrain(world_->grid, budget);
        const fs::path output = scratch_->path() / ("budget-" + std::to_string(budget) + ".glb");
        const GlbSummary summary = write_glb(*world_, output, &terrain);
        EXPECT_EQ(summary.terrain_vertices, budget);
        EXPECT_EQ(summary.full_vertices, full_vertices);
        const Glb glb = testing::read_glb(output);
        const double stated = glb.json.at("scenes")[0].at("extras").at("max_vertical_error_m").as_number();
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
            for (const MeshVertex& v : mesh.vertices) kept[{v.x, v.z}] = &v.bytes;
            for (const MeshVertex& v : reference.vertices) {
                const bool border = v.x == patch.grid_x || v.z == patch.grid_z || v.x == patch.grid_x + patch.nx() - 1 ||
                                    v.z == patch.grid_z + patch.nz() - 1;
                const auto found = kept.find({v.x, v.z});
                if (border) EXPECT_NE(found, kept.end()) << v.x << ", " << v.z;
                if (found != kept.end()) EXPECT_EQ(*found->second, v.bytes) << v.x << ", " << v.z;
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
            EXPECT_EQ(area, 2 * (patch.nx() - 1) * (patch.nz() - 1));
            measured = std::max(measured, measured_error(mesh, world_->grid));
        }
        EXPECT_EQ(vertices, budget);
        EXPECT_NEAR(stated, measured, 1e-12);
        EXPECT_GT(stated, 0.0);
        EXPECT_LE(stated, previous_error);
        previous_error = stated;
    }
}

TEST_F(SimplifiedGlb, ABudgetOfEveryVertexGivesTheFullMeshes) {
    const SimplifiedTerrain terrain = simplify_terrain(world_->grid, 1'000'000);
    ASSERT_TRUE(terrain.full_resolution());
    write_glb(*world_, scratch_->path() / "all.glb", &terrain);
    const Glb glb = testing::read_glb(scratch_->path() / "all.glb");
    EXPECT_EQ(glb.binary, full_->binary);
    EXPECT_EQ(glb.json.at("scenes")[0].at("extras").at("max_vertical_error_m"), Json(0.0));
}

}  // namespace
}  // namespace veldrane::exporter
