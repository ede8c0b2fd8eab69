#include "export/gltf/glb.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <set>

#include "contracts/error.hpp"
#include "contracts/json_reader.hpp"
#include "export/drape.hpp"
#include "export/ribbon.hpp"
#include "export_fixture.hpp"
#include "support/scratch_directory.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {
namespace {

namespace fs = std::filesystem;
using contracts::Json;
using testing::Glb;

std::size_t as_index(const Json& value) { return static_cast<std::size_t>(value.as_integer()); }

const Json& view_of(const Glb& glb, std::size_t accessor) {
    return glb.json.at("bufferViews").as_array()[as_index(glb.accessor(accessor).at("bufferView"))];
}

// The declared bounds of an accessor equal the extremes of what it holds, component by component.
void expect_exact_bounds(const Glb& glb, std::size_t accessor, std::size_t components) {
    const std::vector<float> values = glb.floats(accessor);
    for (std::size_t c = 0; c < components; ++c) {
        float low = values[c], high = values[c];
        for (std::size_t i = c; i < values.size(); i += components) {
            low = std::min(low, values[i]);
            high = std::max(high, values[i]);
        }
        EXPECT_EQ(glb.accessor(accessor).at("min")[c].as_number(), static_cast<double>(low)) << accessor << " " << c;
        EXPECT_EQ(glb.accessor(accessor).at("max")[c].as_number(), static_cast<double>(high)) << accessor << " " << c;
    }
}

// Sources of 5 by 4 samples at 2 m, 2 gap cells: a 1 by 1 world is 5 by 4 vertices with its
// centre vertex (2, 1); a 1 by 2 world is 11 by 4 with its centre (5, 1).
TEST(Glb, PatchMeshesHoldTheirGridsInOneFrame) {
    struct Case {
        int columns;
        const char* patch;
        std::uint64_t vertices, indices;
        double min_x, max_x, min_z, max_z;
        double min_u, max_u;
    };
    const Case cases[] = {
        {1, "map-0-0", 20, 72, -4.0, 4.0, -2.0, 4.0, 0.0, 1.0},
        {2, "map-0-0", 20, 72, -10.0, -2.0, -2.0, 4.0, 0.0, 0.4},
        {2, "strip-0-1", 12, 36, -2.0, 2.0, -2.0, 4.0, 0.4, 0.6},
        {2, "map-0-1", 20, 72, 2.0, 10.0, -2.0, 4.0, 0.6, 1.0},
    };
    test_support::ScratchDirectory scratch;
    std::map<int, Glb> worlds;
    for (int columns : {1, 2}) {
        const fs::path directory = scratch / std::to_string(columns);
        worlds.emplace(columns, testing::export_and_read(testing::compile_world_package(directory, 1, columns, 5, 4, 2.0, 2),
                                                         directory / "world.glb"));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.patch) + " of 1 by " + std::to_string(c.columns));
        const Glb& glb = worlds.at(c.columns);
        const Json& primitive = glb.primitive(c.patch);
        EXPECT_EQ(primitive.at("mode"), Json(4));
        const std::size_t position = glb.attribute(c.patch, "POSITION");
        const std::size_t normal = glb.attribute(c.patch, "NORMAL");
        const std::size_t texcoord = glb.attribute(c.patch, "TEXCOORD_0");
        const std::size_t colour = glb.attribute(c.patch, "COLOR_0");
        const std::size_t index = as_index(primitive.at("indices"));
        for (std::size_t attribute : {position, normal, texcoord, colour})
            EXPECT_EQ(glb.accessor(attribute).at("count"), Json(c.vertices));
        EXPECT_EQ(glb.accessor(index).at("count"), Json(c.indices));
        EXPECT_EQ(view_of(glb, position).at("byteLength"), Json(c.vertices * 36));
        EXPECT_EQ(view_of(glb, index).at("byteLength"), Json(c.indices * 4));

        const Json& low = glb.accessor(position).at("min");
        const Json& high = glb.accessor(position).at("max");
        EXPECT_EQ(low[0].as_number(), c.min_x);
        EXPECT_EQ(high[0].as_number(), c.max_x);
        EXPECT_EQ(low[2].as_number(), c.min_z);
        EXPECT_EQ(high[2].as_number(), c.max_z);
        EXPECT_EQ(glb.accessor(texcoord).at("min")[0].as_number(), static_cast<double>(static_cast<float>(c.min_u)));
        EXPECT_EQ(glb.accessor(texcoord).at("max")[0].as_number(), static_cast<double>(static_cast<float>(c.max_u)));
        expect_exact_bounds(glb, position, 3);
        expect_exact_bounds(glb, texcoord, 2);

        const std::vector<float> positions = glb.floats(position);
        const std::vector<float> normals = glb.floats(normal);
        for (std::size_t i = 0; i < normals.size(); i += 3) {
            const double length = std::hypot(normals[i], normals[i + 1], normals[i + 2]);
            EXPECT_NEAR(length, 1.0, 1e-6);
            EXPECT_GT(normals[i + 1], 0.0f);
        }
        // Cell by cell from the northwest, split from northwest to southeast, every triangle
        // counter-clockwise seen from above: its normal (b - a) x (c - a) points up.
        const std::vector<std::uint32_t> indices = glb.indices(index);
        const std::uint32_t nx = static_cast<std::uint32_t>(std::lround((c.max_x - c.min_x) / 2.0)) + 1;
        EXPECT_EQ(std::vector<std::uint32_t>(indices.begin(), indices.begin() + 6),
                  (std::vector<std::uint32_t>{0, nx, nx + 1, 0, nx + 1, 1}));
        EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), c.vertices - 1);
        for (std::size_t t = 0; t < indices.size(); t += 3) {
            const float* a = &positions[3 * indices[t]];
            const float* b = &positions[3 * indices[t + 1]];
            const float* d = &positions[3 * indices[t + 2]];
            const double up = (double{d[0]} - a[0]) * (double{b[2]} - a[2]) - (double{b[0]} - a[0]) * (double{d[2]} - a[2]);
            EXPECT_GT(up, 0.0) << "triangle " << t / 3;
        }
    }
    // The buffer is the binary chunk; views lie in it end to end.
    for (const auto& [columns, glb] : worlds) {
        EXPECT_EQ(glb.json.at("buffers")[0].at("byteLength"), Json(glb.binary.size()));
        std::int64_t end = 0;
        for (const Json& view : glb.json.at("bufferViews").as_array()) {
            EXPECT_EQ(view.at("byteOffset").as_integer(), end);
            end += view.at("byteLength").as_integer();
        }
        EXPECT_EQ(end, static_cast<std::int64_t>(glb.binary.size()));
    }
    const Json& extras = worlds.at(2).json.at("scenes")[0].at("extras");
    EXPECT_EQ(extras.at("centre_grid_index"), Json(contracts::JsonArray{Json(5), Json(1)}));
    EXPECT_EQ(extras.at("centre_offset_m"), Json(contracts::JsonArray{Json(10.0), Json(0.0), Json(2.0)}));
}

std::uint64_t vertex_key(std::int64_t x, std::int64_t z) { return static_cast<std::uint64_t>(x) << 32 | static_cast<std::uint64_t>(z); }

// A 2 by 2 world at spacings where float32 transforms crack seams: every vertex that several
// patches hold has bit-identical POSITION and NORMAL in all of their meshes, and on a
// boundary record the NORMAL is that record's normal rounded to float32.
TEST(Glb, SeamVerticesAreBitIdenticalInEveryMesh) {
    for (double spacing : {0.1, 0.3, 2.0}) {
        SCOPED_TRACE(spacing);
        test_support::ScratchDirectory scratch;
        const fs::path package = testing::compile_world_package(scratch.path(), 2, 2, 7, 6, spacing, 3);
        const Glb glb = testing::export_and_read(package, scratch / "world.glb");

        std::map<std::uint64_t, std::string> first;  // POSITION and NORMAL bytes of a world vertex
        std::size_t shared = 0;
        for (const Json& node : glb.json.at("nodes").as_array()) {
            const Json* extras = node.find("extras");
            if (!extras || !extras->find("grid_x")) continue;
            const std::string& name = node.at("name").as_string();
            const std::size_t position = glb.attribute(name, "POSITION"), normal = glb.attribute(name, "NORMAL");
            const std::int64_t nx = extras->at("points_x").as_integer(), nz = extras->at("points_z").as_integer();
            for (std::int64_t k = 0; k < nx * nz; ++k) {
                const std::string bytes = std::string(glb.element_bytes(position, static_cast<std::size_t>(k))) +
                                          std::string(glb.element_bytes(normal, static_cast<std::size_t>(k)));
                const auto [entry, inserted] = first.try_emplace(
                    vertex_key(extras->at("grid_x").as_integer() + k % nx, extras->at("grid_z").as_integer() + k / nx), bytes);
                if (!inserted) {
                    ++shared;
                    EXPECT_EQ(entry->second, bytes) << name << " vertex " << k;
                }
            }
        }
        // 12 records of 6, 7 or 4 vertices; a vertex in two patches counts once, in four three times.
        std::set<std::uint64_t> record_vertices;
        const Json boundaries = contracts::read_json(package / "boundaries.json");
        for (const Json& record : boundaries.at("edges").as_array()) {
            const auto x = std::llround(record.at("origin_m")[0].as_number() / spacing);
            const auto z = std::llround(record.at("origin_m")[1].as_number() / spacing);
            const bool along_x = record.at("axis").as_string() == "x";
            const contracts::JsonArray& normals = record.at("normals").as_array();
            for (std::size_t i = 0; i < normals.size(); ++i) {
                const std::int64_t offset = static_cast<std::int64_t>(i);
                const std::uint64_t key = along_x ? vertex_key(x + offset, z) : vertex_key(x, z + offset);
                record_vertices.insert(key);
                float expected[3];
                for (int c = 0; c < 3; ++c) expected[c] = static_cast<float>(normals[i][static_cast<std::size_t>(c)].as_number());
                EXPECT_EQ(first.at(key).substr(12), std::string(reinterpret_cast<const char*>(expected), 12));
            }
        }
        const std::size_t inner_corners = 4;  // each held by four patches
        EXPECT_EQ(shared, record_vertices.size() + 2 * inner_corners);
    }
}

// Ground that rises evenly eastwards over the whole world has the plane's normal at every
// vertex: inside the sources by the stencil, on the seams by the records, in the strip by
// the stencil over its Hermite surface, which reproduces the plane.
TEST(Glb, PlaneHasItsNormalEverywhere) {
    constexpr std::uint32_t STEP = 3000;  // sample units a column: 3000 / 65535 x 110 m over 2 m
    test_support::ScratchDirectory scratch;
    test_support::WorldOptions options;
    options.amend = [](test_support::BundleFixture& bundle, int, int column) {
        const std::uint32_t first = static_cast<std::uint32_t>(column) * (bundle.points_x - 1 + 2);
        for (std::uint32_t z = 0; z < bundle.points_z; ++z)
            for (std::uint32_t x = 0; x < bundle.points_x; ++x)
                bundle.samples[std::size_t{z} * bundle.points_x + x] = static_cast<std::uint16_t>(STEP * (first + x));
    };
    const fs::path package = testing::compile_world_package(scratch.path(), 1, 2, 9, 5, 2.0, 2, options);
    const Glb glb = testing::export_and_read(package, scratch / "world.glb");
    const double slope = STEP / 65535.0 * 110.0 / 2.0;
    const double length = std::sqrt(slope * slope + 1.0);
    for (const char* patch : {"map-0-0", "strip-0-1", "map-0-1"}) {
        const std::vector<float> normals = glb.floats(glb.attribute(patch, "NORMAL"));
        for (std::size_t i = 0; i < normals.size(); i += 3) {
            EXPECT_NEAR(normals[i], -slope / length, 1e-6) << patch << " " << i / 3;
            EXPECT_NEAR(normals[i + 1], 1.0 / length, 1e-6) << patch << " " << i / 3;
            EXPECT_EQ(normals[i + 2], 0.0f) << patch << " " << i / 3;
        }
    }
    const Json& extras = glb.json.at("scenes")[0].at("extras");
    EXPECT_LT(extras.at("largest_seam_normal_angle_deg").as_number(), 1e-6);
    EXPECT_EQ(extras.at("seam_vertex_count"), Json(10));
}

// Roads and hedgerows are ribbons of their width over the terrain in their materials, a rung
// at every draped point of the centreline, which follows as a line strip. A 32 by 24 m world
// with its centre vertex (8, 6) at the origin.
TEST(Glb, LinesAreRibbonsOverTheTerrain) {
    test_support::ScratchDirectory scratch;
    test_support::WorldOptions options;
    options.amend = [](test_support::BundleFixture& bundle, int, int) { testing::set_ribbon_lines(bundle); };
    const fs::path package = testing::compile_world_package(scratch.path(), 1, 1, 17, 13, 2.0, 2, options);
    const Glb glb = testing::export_and_read(package, scratch / "world.glb");
    const World world = load_world(validation::validate_package(package));
    const auto surface = [&](const float* p) { return world.grid.surface_height(p[0] + 16.0, p[2] + 12.0); };

    struct Case {
        const char* id;
        LineKind kind;
        double width_m;
        bool unclamped;  // straight and clear of the world's edges: each end half the width away
    };
    const Case cases[] = {
        {"straight", LineKind::road, 6.5, true},       {"bend", LineKind::road, 4.0, false},
        {"north-edge", LineKind::road, 4.0, false},    {"wide", LineKind::road, 100.0, false},
        {"named-width", LineKind::road, 4.0, true},    {"hedge", LineKind::hedgerow, 1.5, false},
        {"broad-hedge", LineKind::hedgerow, 2.5, true},
    };
    const contracts::JsonArray& materials = glb.json.at("materials").as_array();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string id = std::string("r0c0:entity:") + c.id;
        const Json& node = glb.node(id);
        EXPECT_EQ(node.at("extras").at("kind"), Json(kind_name(c.kind)));
        EXPECT_EQ(node.at("extras").at("ribbon_width_m").as_number(), c.width_m);
        const Json& primitives = glb.json.at("meshes")[as_index(node.at("mesh"))].at("primitives");
        ASSERT_EQ(primitives.as_array().size(), 2u);
        const Json& ribbon = primitives[0];
        const Json& centreline = primitives[1];
        EXPECT_EQ(ribbon.at("mode"), Json(4));
        EXPECT_EQ(centreline.at("mode"), Json(3));
        for (const Json* primitive : {&ribbon, &centreline}) {
            const Json& material = materials[as_index(primitive->at("material"))];
            EXPECT_EQ(material.at("name"), Json(kind_name(c.kind)));
            EXPECT_EQ(material.at("doubleSided"), Json(true));
        }
        const std::size_t vertex_accessor = as_index(ribbon.at("attributes").at("POSITION"));
        const std::size_t centre_accessor = as_index(centreline.at("attributes").at("POSITION"));
        expect_exact_bounds(glb, vertex_accessor, 3);
        expect_exact_bounds(glb, centre_accessor, 3);
        const std::vector<float> vertices = glb.floats(vertex_accessor);
        const std::vector<float> centre = glb.floats(centre_accessor);
        const std::vector<std::uint32_t> indices = glb.indices(as_index(ribbon.at("indices")));

        // A rung at every draped point, the centreline on the surface.
        const auto line = std::find_if(world.scenery.lines.begin(), world.scenery.lines.end(),
                                       [&](const SceneryLine& l) { return l.ids.id == id; });
        ASSERT_NE(line, world.scenery.lines.end());
        const std::size_t rungs = centre.size() / 3;
        EXPECT_EQ(rungs, drape(world.grid, line->points).size());
        ASSERT_EQ(vertices.size(), 6 * rungs);
        ASSERT_EQ(indices.size(), 6 * (rungs - 1));
        for (std::uint32_t k = 0; k + 1 < rungs; ++k)
            EXPECT_EQ(std::vector<std::uint32_t>(indices.begin() + 6 * k, indices.begin() + 6 * k + 6),
                      (std::vector<std::uint32_t>{2 * k, 2 * k + 1, 2 * k + 3, 2 * k, 2 * k + 3, 2 * k + 2}));
        const double half = c.width_m / 2.0;
        for (std::size_t k = 0; k < rungs; ++k) {
            const float* middle = &centre[3 * k];
            EXPECT_NEAR(middle[1], surface(middle), 1e-4) << "rung " << k;
            for (const float* end : {&vertices[6 * k], &vertices[6 * k + 3]}) {
                EXPECT_GE(end[0], -16.0f);
                EXPECT_LE(end[0], 16.0f);
                EXPECT_GE(end[2], -12.0f);
                EXPECT_LE(end[2], 12.0f);
                EXPECT_NEAR(end[1], surface(end) + RIBBON_LIFT_M, 1e-4) << "rung " << k;
                const double reach = std::hypot(end[0] - middle[0], end[2] - middle[2]);
                EXPECT_LE(reach, RIBBON_MITER_LIMIT * half + 1e-4);
                if (c.unclamped) {
                    EXPECT_NEAR(reach, half, 1e-4);
                }
            }
        }
        if (!c.unclamped) continue;
        // Left of the direction of travel, across it, and every triangle facing up.
        const Point& from = line->points.front();
        const Point& to = line->points.back();
        const double length = std::hypot(to.x_m - from.x_m, to.z_m - from.z_m);
        const double left_x = (to.z_m - from.z_m) / length * half, left_z = -(to.x_m - from.x_m) / length * half;
        for (std::size_t k = 0; k < rungs; ++k) {
            EXPECT_NEAR(vertices[6 * k] - centre[3 * k], left_x, 1e-4);
            EXPECT_NEAR(vertices[6 * k + 2] - centre[3 * k + 2], left_z, 1e-4);
            EXPECT_NEAR(vertices[6 * k + 3] - centre[3 * k], -left_x, 1e-4);
        }
        for (std::size_t t = 0; t < indices.size(); t += 3) {
            const float* a = &vertices[3 * indices[t]];
            const float* b = &vertices[3 * indices[t + 1]];
            const float* d = &vertices[3 * indices[t + 2]];
            const double up = (double{d[0]} - a[0]) * (double{b[2]} - a[2]) - (double{b[0]} - a[0]) * (double{d[2]} - a[2]);
            EXPECT_GT(up, 0.0) << "triangle " << t / 3;
        }
    }
    // Where "bend" turns from east to south, the rung lies on the bisector and reaches half the
    // width over cos 45 degrees: its left end 2 m east and 2 m north of the corner, where the
    // edges of both pieces meet.
    {
        const std::vector<float> vertices = glb.floats(glb.attribute("r0c0:entity:bend", "POSITION"));
        const Json& primitives = glb.json.at("meshes")[as_index(glb.node("r0c0:entity:bend").at("mesh"))].at("primitives");
        const std::vector<float> centre = glb.floats(as_index(primitives[1].at("attributes").at("POSITION")));
        std::size_t corner = centre.size();
        for (std::size_t k = 0; k < centre.size(); k += 3)
            if (centre[k] == static_cast<float>(20.2 - 16.0) && centre[k + 2] == static_cast<float>(4.3 - 12.0)) corner = k;
        ASSERT_LT(corner, centre.size());
        EXPECT_NEAR(vertices[2 * corner] - centre[corner], 2.0, 1e-5);
        EXPECT_NEAR(vertices[2 * corner + 2] - centre[corner + 2], -2.0, 1e-5);
        EXPECT_NEAR(vertices[2 * corner + 3] - centre[corner], -2.0, 1e-5);
        EXPECT_NEAR(vertices[2 * corner + 5] - centre[corner + 2], 2.0, 1e-5);
    }
    // Along the north edge the left ends are moved onto it; a line of one point has no mesh.
    const std::vector<float> edge = glb.floats(glb.attribute("r0c0:entity:north-edge", "POSITION"));
    for (std::size_t i = 0; i < edge.size(); i += 6) {
        EXPECT_EQ(edge[i + 2], -12.0f);
        EXPECT_NEAR(edge[i + 5], -12.0f + 0.5f + 2.0f, 1e-4);
    }
    EXPECT_EQ(glb.node("r0c0:entity:dot").find("mesh"), nullptr);
}

// Under the group of each source, in the layout's order: its lines, then its prefabs,
// vegetation and imported vegetation, each a node named by its id at its place in the frame,
// with the package's identifiers in its extras. A 1 by 2 world of 11 by 5 vertices at 2 m, its
// centre vertex (5, 2) at the origin.
TEST(Glb, SceneryNodesFollowTheirSources) {
    test_support::ScratchDirectory scratch;
    const fs::path package = testing::compile_world_package(scratch.path(), 1, 2, 5, 5, 2.0, 2);
    const Glb glb = testing::export_and_read(package, scratch / "world.glb");
    const World world = load_world(validation::validate_package(package));
    const contracts::JsonArray& nodes = glb.json.at("nodes").as_array();
    const auto child_names = [&](const Json& group) {
        std::vector<std::string> names;
        for (const Json& child : group.at("children").as_array()) names.push_back(nodes[as_index(child)].at("name").as_string());
        return names;
    };
    const Json& scenery = glb.node("scenery");
    EXPECT_EQ(child_names(scenery), (std::vector<std::string>{"scenery:r0c0", "scenery:r0c1"}));
    std::size_t placed = 0;
    for (const std::string& source : world.scenery.sources) {
        SCOPED_TRACE(source);
        std::vector<std::string> expected;
        for (const SceneryLine& line : world.scenery.lines)
            if (line.ids.source_id == source) expected.push_back(line.ids.id);
        const std::size_t lines = expected.size();
        for (const PlacedItem& item : world.scenery.placed)
            if (world.scenery.sources[item.source] == source) expected.emplace_back(item.id);
        ASSERT_EQ(expected.size(), lines + 4);  // a prefab, a tree and two imported
        EXPECT_EQ(child_names(glb.node("scenery:" + source)), expected);
        for (std::size_t k = lines; k < expected.size(); ++k, ++placed) {
            const PlacedItem& item = world.scenery.placed[placed];
            const Json& node = glb.node(expected[k]);
            EXPECT_EQ(node.find("mesh"), nullptr);
            const Json& translation = node.at("translation");
            EXPECT_EQ(translation[0].as_number(), item.x_m - 10.0);
            EXPECT_EQ(translation[1].as_number(), item.terrain_y_m);
            EXPECT_EQ(translation[2].as_number(), item.z_m - 4.0);
            const Json& extras = node.at("extras");
            EXPECT_EQ(extras.at("kind"), Json(kind_name(item.kind)));
            EXPECT_EQ(extras.at("id"), Json(item.id));
            EXPECT_EQ(extras.at("source_id"), Json(source));
            EXPECT_EQ(extras.find("source_entity_id") != nullptr, !item.source_entity_id.empty());
            if (item.kind == PlacedKind::imported_vegetation) {
                // 45 degrees about +y, and the scale on every axis.
                EXPECT_EQ(extras.at("model_reference_id"), Json(item.model_reference_id));
                EXPECT_NEAR(node.at("rotation")[1].as_number(), std::sin(std::numbers::pi / 8), 1e-15);
                EXPECT_NEAR(node.at("rotation")[3].as_number(), std::cos(std::numbers::pi / 8), 1e-15);
                EXPECT_EQ(node.at("scale"), Json(contracts::JsonArray{Json(1.1), Json(1.1), Json(1.1)}));
                EXPECT_EQ(extras.at("rotation_deg"), Json(45.0));
            } else {
                EXPECT_EQ(extras.at("asset_id"), Json(item.asset_id));
                EXPECT_EQ(node.find("rotation"), nullptr);
            }
        }
    }
    EXPECT_EQ(placed, world.scenery.placed.size());
}

TEST(Glb, LengthFieldLimit) {
    EXPECT_EQ(glb_length(10, 24), 12u + 8u + 12u + 8u + 24u);
    // Chunks are padded to 4 bytes, so the longest file is 4 bytes short of 4 GiB.
    constexpr std::uint64_t LONGEST = MAX_GLB_BYTES - 3;
    EXPECT_EQ(glb_length(LONGEST - 28, 0), LONGEST);
    EXPECT_THROW(glb_length(LONGEST - 27, 0), contracts::CompilerError);
    EXPECT_THROW(glb_length(4, MAX_GLB_BYTES), contracts::CompilerError);
}

}  // namespace
}  // namespace veldrane::exporter
