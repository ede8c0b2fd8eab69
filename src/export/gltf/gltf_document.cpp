// The glTF document of a world: a scene of three groups (terrain, water, scenery), one node
// and mesh per patch named by its id, a flat quad per water region, an empty node per
// placed item and a ribbon with its centreline per road and hedgerow, with the package's
// identifiers in each node's extras. Every accessor's bounds are exact: float32 rounding is monotonic, so a
// patch's lowest and highest height and its first and last grid index give the bounds of its
// positions and texture coordinates; its normals and colours take one pass over the patch.
#include "export/gltf/gltf_document.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <string_view>

#include "compiler/compile_world.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/progress.hpp"
#include "export/drape.hpp"
#include "export/gltf/glb_container.hpp"
#include "export/gltf/gltf_frame.hpp"
#include "export/gltf/line_mesh.hpp"
#include "export/ribbon.hpp"
#include "export/terrain_colours.hpp"

namespace veldrane::exporter {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

namespace {


// Lays out the whole file before any of it is written: plan_gltf goes through the patches, the
// water and the lines, and a Document gathers their meshes, accessors and buffer views while it
// adds up the binary chunk's length. glTF links its parts by index, so the order in which things
// are added is the order the writer in glb.cpp must follow. Group nodes come after the lines and
// before the placed items, whose indices are worked out ahead; the placed nodes themselves are
// only measured here and made again during writing. These material numbers are positions in the
// list that Document::finish builds, so the two must change together.
enum Material : int { TERRAIN, WATER, ROAD, HEDGEROW };

// Widening a float to double is exact, so a bound is the very value the vertex holds: 0.1f goes in
// as about 0.10000000149, not as 0.1.
Json floats(std::initializer_list<float> values) {
    JsonArray array;
    for (const float value : values) array.push_back(Json(static_cast<double>(value)));
    return array;
}

Json doubles(std::initializer_list<double> values) {
    JsonArray array;
    for (const double value : values) array.push_back(Json(value));
    return array;
}

// An sRGB colour of 8-bit channels as glTF's linear colour factor.
Json colour_factor(int r, int g, int b, double alpha) {
    // Only the three colour channels are converted; alpha goes in as given.
    return doubles({linear_channel(r), linear_channel(g), linear_channel(b), alpha});
}

// Ribbons are double-sided: where a line turns sharply, the inner edge folds over and a few
// of its triangles face down.
Json material(const char* name, Json colour, double roughness, bool blend, bool double_sided = false) {
    JsonObject result{{"name", name},
                      {"pbrMetallicRoughness",
                       JsonObject{{"baseColorFactor", std::move(colour)}, {"metallicFactor", 0.0},
                                  {"roughnessFactor", roughness}}}};
    // Both properties are set only where they differ from glTF's defaults, which are opaque and
    // single-sided.
    if (blend) result.set("alphaMode", "BLEND");
    if (double_sided) result.set("doubleSided", true);
    return result;
}

// Bounds of float32 triples, taken from the values as written.
struct Bounds {
    // Starting from the wrong infinities makes the first add() set both ends. Without an add()
    // they stay infinite, which JSON has no number for, so line_node uses its bounds only once it
    // has counted two rungs.
    float min[3] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::infinity()};
    float max[3] = {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()};
    void add(float x, float y, float z) {
        const float v[3] = {x, y, z};
        for (int i = 0; i < 3; ++i) {
            min[i] = std::min(min[i], v[i]);
            max[i] = std::max(max[i], v[i]);
        }
    }
};

// The bounds of the attributes a patch's vertices get from its heights, by the same
// computations the writer makes: one pass over the patch before anything is written.
struct PatchAttributeBounds {
    Bounds normal;
    // Also started the wrong way round, so that the first vertex's colour replaces both.
    Rgba colour_min = {255, 255, 255, 255};
    Rgba colour_max = {0, 0, 0, 0};
};

// Uses row_normals, the casts to float and colours.of just as write_patch does, so the bounds are
// those of the stored values. A change to either computation has to be made in both. Only one row
// of normals is held at a time.
PatchAttributeBounds attribute_bounds(const World& world, const TerrainPatch& patch, const TerrainColours& colours) {
    PatchAttributeBounds bounds;
    std::vector<Normal> normals(patch.heights.columns());
    for (std::size_t row = 0; row < patch.heights.rows(); ++row) {
        contracts::check_interrupt();
        row_normals(patch, world.seams, world.grid.spacing_m(), row, normals.data());
        const double* heights = patch.heights.row(row);
        for (std::size_t column = 0; column < normals.size(); ++column) {
            const Normal& n = normals[column];
            bounds.normal.add(static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z));
            const Rgba colour = colours.of(heights[column]);
            for (std::size_t c = 0; c < 4; ++c) {
                bounds.colour_min[c] = std::min(bounds.colour_min[c], colour[c]);
                bounds.colour_max[c] = std::max(bounds.colour_max[c], colour[c]);
            }
        }
    }
    return bounds;
}

Json bounds_min(const Bounds& bounds) { return floats({bounds.min[0], bounds.min[1], bounds.min[2]}); }
Json bounds_max(const Bounds& bounds) { return floats({bounds.max[0], bounds.max[1], bounds.max[2]}); }

// The bounds of a simplified patch's attributes, over its kept samples only.
struct KeptBounds {
    Bounds position;
    Bounds texcoord;
    PatchAttributeBounds attributes;
};

// Takes positions and texture coordinates from the samples too, where a full patch can use its
// corners and its known lowest and highest height: the sample that holds an extreme height may be
// one that was dropped. The computations are those of write_simplified_patch.
KeptBounds kept_bounds(const World& world, const TerrainPatch& patch, const PatchMesh& mesh, const GltfFrame& frame,
                       const TerrainColours& colours) {
    KeptBounds bounds;
    const auto nx = static_cast<std::uint32_t>(patch.nx());
    for (std::size_t i = 0; i < mesh.samples.size(); ++i) {
        if (i % 65536 == 0) contracts::check_interrupt();
        const std::uint32_t row = mesh.samples[i] / nx, column = mesh.samples[i] % nx;
        const std::int64_t x = patch.grid_x + column, z = patch.grid_z + row;
        const double height = patch.heights(row, column);
        bounds.position.add(frame.x(x), static_cast<float>(height), frame.z(z));
        // Texture coordinates have two components; the third is a filler that patch_node leaves
        // out.
        bounds.texcoord.add(frame.u(x), frame.v(z), 0.0f);
        const Normal n = vertex_normal(patch, world.seams, world.grid.spacing_m(), row, column);
        bounds.attributes.normal.add(static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z));
        const Rgba colour = colours.of(height);
        for (std::size_t c = 0; c < 4; ++c) {
            bounds.attributes.colour_min[c] = std::min(bounds.attributes.colour_min[c], colour[c]);
            bounds.attributes.colour_max[c] = std::max(bounds.attributes.colour_max[c], colour[c]);
        }
    }
    return bounds;
}

// The bounds of a normalized accessor are given as the stored integers, 0 to 255, not as the
// fractions they stand for.
Json bytes(const Rgba& values) {
    JsonArray array;
    for (const std::uint8_t value : values) array.push_back(Json(static_cast<int>(value)));
    return array;
}

// Gathers the document's lists. Each method that adds an entry returns its index, which is how
// later entries refer to it. finish() moves the lists out, so it comes last and is called once.
class Document {
public:
    // A buffer view of `length` bytes at the end of the binary chunk.
    std::size_t view(std::uint64_t length, int target, std::optional<std::uint64_t> stride = std::nullopt) {
        // Views lie end to end: after a first view of 360 bytes the next starts at 360. The calls
        // must therefore come in the order in which glb.cpp writes the data. The stride is given
        // for interleaved vertices; index views and the lines' tightly packed points go without
        // one.
        JsonObject view{{"buffer", 0}, {"byteOffset", offset_}, {"byteLength", length}, {"target", target}};
        if (stride) view.set("byteStride", *stride);
        offset_ += length;
        return push(views_, std::move(view));
    }
    std::size_t accessor(std::size_t view, std::uint64_t byte_offset, int component, std::uint64_t count,
                         const char* type, Json min = {}, Json max = {}, bool normalized = false) {
        JsonObject accessor{{"bufferView", view}, {"byteOffset", byte_offset}, {"componentType", component},
                            {"count", count}, {"type", type}};
        // A null bound is left out of the accessor rather than written as null.
        if (!min.is_null()) accessor.set("min", std::move(min));
        if (!max.is_null()) accessor.set("max", std::move(max));
        // Tells a reader to map the stored bytes 0 to 255 onto 0.0 to 1.0.
        if (normalized) accessor.set("normalized", true);
        return push(accessors_, std::move(accessor));
    }
    std::size_t mesh(const std::string& name, JsonObject primitive) {
        return mesh(name, JsonArray{Json(std::move(primitive))});
    }
    std::size_t mesh(const std::string& name, JsonArray primitives) {
        return push(meshes_, JsonObject{{"name", name}, {"primitives", std::move(primitives)}});
    }
    // Nodes are held as text: a group's list of children is the bulk of them.
    std::size_t node(JsonObject node) {
        // The comma goes before every node but the first, so the text always ends in a complete
        // node and further ones can be joined on with a comma of their own.
        if (node_count_ > 0) nodes_ += ',';
        nodes_ += contracts::json_bytes(Json(std::move(node)));
        nodes_.pop_back();  // the final line feed
        return node_count_++;
    }
    std::size_t node_count() const { return node_count_; }
    // A group node over `children`, none when there are none.
    std::optional<std::size_t> group(const std::string& name, const std::vector<std::size_t>& children) {
        // glTF does not allow an empty list of children, so the caller gets nothing to refer to.
        if (children.empty()) return std::nullopt;
        JsonArray list;
        for (const std::size_t child : children) list.push_back(Json(child));
        return node(JsonObject{{"name", name}, {"children", std::move(list)}});
    }

    std::uint64_t binary_bytes() const { return offset_; }

    // The JSON chunk's text on either side of the end of its node list, where the placed
    // items' nodes go.
    std::pair<std::string, std::string> finish(const std::string& scene_name, const std::vector<std::size_t>& roots,
                                               JsonObject scene_extras) {
        JsonArray root_list;
        for (const std::size_t root : roots) root_list.push_back(Json(root));
        JsonArray materials{
            material("terrain", doubles({1.0, 1.0, 1.0, 1.0}), 0.95, false),
            material("water", colour_factor(38, 92, 168, 0.6), 0.05, true),
            material("road", colour_factor(70, 56, 48, 1.0), 0.9, false, true),
            material("hedgerow", colour_factor(20, 84, 36, 1.0), 0.9, false, true),
        };
        // The node array is left empty here and filled in as text after serialising. The buffer
        // has no uri, which in a glb file makes it the binary chunk, and its length is the end of
        // the last view.
        const Json document = JsonObject{
            {"asset", JsonObject{{"version", "2.0"},
                                 {"generator", "veldrane-export " + std::string(compiler::COMPILER_VERSION)}}},
            {"scene", 0},
            {"scenes", JsonArray{JsonObject{{"name", scene_name}, {"nodes", std::move(root_list)},
                                            {"extras", std::move(scene_extras)}}}},
            {"nodes", JsonArray{}},
            {"meshes", std::move(meshes_)},
            {"materials", std::move(materials)},
            {"accessors", std::move(accessors_)},
            {"bufferViews", std::move(views_)},
            {"buffers", JsonArray{JsonObject{{"byteLength", offset_}}}},
        };
        // Only a key can read so: a quote inside a string is escaped.
        static constexpr std::string_view EMPTY_NODES = "\"nodes\":[]";
        // The search relies on json_bytes putting no space between key and value. The scene's list
        // of roots has the same key, so an empty one would be a second match and end in the
        // exception below.
        const std::string text = contracts::json_bytes(document);
        const std::size_t at = text.find(EMPTY_NODES);
        if (at == std::string::npos || text.find(EMPTY_NODES, at + 1) != std::string::npos)
            throw std::logic_error("glTF document without one place for its nodes");
        // The searched text has 10 characters, so at + 9 is its closing bracket: the head ends
        // with the opening bracket and the nodes so far, and the tail begins with the closing one.
        const std::size_t split = at + EMPTY_NODES.size() - 1;
        return {text.substr(0, split) + nodes_, text.substr(split)};
    }

private:
    static std::size_t push(JsonArray& list, Json value) {
        list.push_back(std::move(value));
        return list.size() - 1;
    }

    std::string nodes_;  // the node list's text so far, comma-separated
    std::size_t node_count_ = 0;
    JsonArray meshes_, accessors_, views_;
    // The end of the last view, and so the start of the next.
    std::uint64_t offset_ = 0;
};

// The entity id is left out when it is empty, so a reader finds either a real id or no key.
JsonObject item_extras(const char* kind, std::string_view id, std::string_view source_id,
                       std::string_view source_entity_id) {
    JsonObject extras{{"kind", kind}, {"id", id}, {"source_id", source_id}};
    if (!source_entity_id.empty()) extras.set("source_entity_id", source_entity_id);
    return extras;
}

// Adds one patch's two views, five accessors, mesh and node, and returns the node's index.
// `simplified` is null for a patch written at full resolution.
std::size_t patch_node(Document& document, const World& world, const TerrainPatch& patch, const GltfFrame& frame,
                       const TerrainColours& colours, const PatchMesh* simplified) {
    const auto nx = static_cast<std::uint64_t>(patch.nx()), nz = static_cast<std::uint64_t>(patch.nz());
    const std::int64_t east = patch.grid_x + patch.nx() - 1, south = patch.grid_z + patch.nz() - 1;
    std::uint64_t vertices = nx * nz;
    // Six indices for each of the (nx - 1) * (nz - 1) cells: 3 by 4 points give 12 vertices and 6
    // * 2 * 3 = 36 indices.
    std::uint64_t indices = 6 * (nx - 1) * (nz - 1);
    Json position_min = floats({frame.x(patch.grid_x), static_cast<float>(patch.lowest_m), frame.z(patch.grid_z)});
    Json position_max = floats({frame.x(east), static_cast<float>(patch.highest_m), frame.z(south)});
    Json texcoord_min = floats({frame.u(patch.grid_x), frame.v(patch.grid_z)});
    Json texcoord_max = floats({frame.u(east), frame.v(south)});
    PatchAttributeBounds attributes;
    // A simplified patch replaces every figure taken from the grid above: the counts become those
    // of its samples and indices, and the bounds those of the kept samples.
    if (simplified) {
        const KeptBounds kept = kept_bounds(world, patch, *simplified, frame, colours);
        vertices = simplified->samples.size();
        indices = simplified->indices.size();
        const Bounds& p = kept.position;
        position_min = floats({p.min[0], p.min[1], p.min[2]});
        position_max = floats({p.max[0], p.max[1], p.max[2]});
        texcoord_min = floats({kept.texcoord.min[0], kept.texcoord.min[1]});
        texcoord_max = floats({kept.texcoord.max[0], kept.texcoord.max[1]});
        attributes = kept.attributes;
    } else {
        attributes = attribute_bounds(world, patch, colours);
    }

    // One view holds all four attributes interleaved. The offsets below follow from their sizes:
    // 12 bytes of position, 12 of normal and 8 of texture coordinate put the colour at 32. Both
    // patch writers in glb.cpp depend on this order.
    const std::size_t vertex_view = document.view(vertices * TERRAIN_VERTEX_BYTES, ARRAY_BUFFER, TERRAIN_VERTEX_BYTES);
    const std::size_t position = document.accessor(vertex_view, 0, FLOAT, vertices, "VEC3", std::move(position_min),
                                                   std::move(position_max));
    const Bounds& n = attributes.normal;
    const std::size_t normal = document.accessor(vertex_view, 12, FLOAT, vertices, "VEC3",
                                                 floats({n.min[0], n.min[1], n.min[2]}),
                                                 floats({n.max[0], n.max[1], n.max[2]}));
    const std::size_t texcoord = document.accessor(vertex_view, 24, FLOAT, vertices, "VEC2", std::move(texcoord_min),
                                                   std::move(texcoord_max));
    const std::size_t colour = document.accessor(vertex_view, 32, UNSIGNED_BYTE, vertices, "VEC4",
                                                 bytes(attributes.colour_min), bytes(attributes.colour_max), true);
    const std::size_t index_view = document.view(indices * INDEX_BYTES, ELEMENT_ARRAY_BUFFER);
    const std::size_t index = document.accessor(index_view, 0, UNSIGNED_INT, indices, "SCALAR", JsonArray{Json(0)},
                                                JsonArray{Json(vertices - 1)});

    const std::size_t mesh = document.mesh(
        patch.id, JsonObject{{"attributes", JsonObject{{"POSITION", position}, {"NORMAL", normal},
                                                       {"TEXCOORD_0", texcoord}, {"COLOR_0", colour}}},
                             {"indices", index}, {"material", TERRAIN}, {"mode", TRIANGLES}});
    // source_id is written as null when the patch has none, so the key is present on every patch.
    JsonObject extras{{"patch_id", patch.id},
                      {"kind", geometry::kind_name(patch.kind)},
                      {"source_id", patch.source_id ? Json(*patch.source_id) : Json()},
                      {"lattice_row", patch.lattice_row},
                      {"lattice_column", patch.lattice_column},
                      {"grid_x", patch.grid_x},
                      {"grid_z", patch.grid_z},
                      {"points_x", patch.nx()},
                      {"points_z", patch.nz()}};
    return document.node(JsonObject{{"name", patch.id}, {"mesh", mesh}, {"extras", std::move(extras)}});
}

std::size_t water_node(Document& document, const WaterRegion& water, const TerrainPatch& patch, const GltfFrame& frame) {
    // The mesh uses the level as float32, as write_water does, while the extras below keep it in
    // full precision.
    const float level = static_cast<float>(water.level_m);
    const std::size_t vertex_view = document.view(4 * WATER_VERTEX_BYTES, ARRAY_BUFFER, WATER_VERTEX_BYTES);
    const std::size_t position = document.accessor(
        vertex_view, 0, FLOAT, 4, "VEC3", floats({frame.x(patch.grid_x), level, frame.z(patch.grid_z)}),
        floats({frame.x(patch.grid_x + patch.nx() - 1), level, frame.z(patch.grid_z + patch.nz() - 1)}));
    const std::size_t normal =
        document.accessor(vertex_view, 12, FLOAT, 4, "VEC3", floats({0.0f, 1.0f, 0.0f}), floats({0.0f, 1.0f, 0.0f}));
    const std::size_t index_view = document.view(6 * INDEX_BYTES, ELEMENT_ARRAY_BUFFER);
    const std::size_t index =
        document.accessor(index_view, 0, UNSIGNED_INT, 6, "SCALAR", JsonArray{Json(0)}, JsonArray{Json(3)});
    const std::string name = "water:" + patch.id;
    const std::size_t mesh = document.mesh(
        name, JsonObject{{"attributes", JsonObject{{"POSITION", position}, {"NORMAL", normal}}},
                         {"indices", index}, {"material", WATER}, {"mode", TRIANGLES}});
    JsonObject extras{{"kind", "water"},
                      {"patch_id", patch.id},
                      {"source_id", water.source_id ? Json(*water.source_id) : Json()},
                      {"level_m", water.level_m}};
    return document.node(JsonObject{{"name", name}, {"mesh", mesh}, {"extras", std::move(extras)}});
}

// A line's node, and its meshes when it has two rungs or more: the ribbon's triangles, then
// the centreline as a line strip, both in the line's material.
std::size_t line_node(Document& document, const World& world, const SceneryLine& line, const GltfFrame& frame,
                      std::uint64_t& rung_count) {
    // The width in the package is given only when the line has one; the width the ribbon is drawn
    // with is always given.
    JsonObject extras = item_extras(kind_name(line.kind), line.ids.id, line.ids.source_id, line.ids.source_entity_id);
    if (line.width_m) extras.set("width_m", *line.width_m);
    extras.set("ribbon_width_m", ribbon_width_m(line));
    JsonObject node{{"name", line.ids.id}, {"extras", std::move(extras)}};
    Bounds ribbon, centre;
    rung_count = 0;
    // The views can be made only after this pass, since their sizes depend on how many rungs it
    // finds. The count goes back to the caller, and write_line later holds its own passes to it.
    glb_rungs(world.grid, frame, line, [&](const GlbRung& rung) {
        ribbon.add(rung.left[0], rung.left[1], rung.left[2]);
        ribbon.add(rung.right[0], rung.right[1], rung.right[2]);
        centre.add(rung.centre[0], rung.centre[1], rung.centre[2]);
        ++rung_count;
    });
    // A line with fewer rungs has nothing to draw, but it still gets a node, so its identifiers
    // stay in the document.
    if (rung_count >= 2) {
        // For n = 3 rungs the ribbon has 6 vertices and 6 * 2 = 12 indices, the highest of them 5,
        // and the centreline has 3 points.
        const std::uint64_t n = rung_count;
        const int material = line.kind == LineKind::road ? ROAD : HEDGEROW;
        const std::size_t vertex_view = document.view(2 * n * LINE_POINT_BYTES, ARRAY_BUFFER);
        const std::size_t vertices = document.accessor(vertex_view, 0, FLOAT, 2 * n, "VEC3", bounds_min(ribbon),
                                                       bounds_max(ribbon));
        const std::size_t index_view = document.view(6 * (n - 1) * INDEX_BYTES, ELEMENT_ARRAY_BUFFER);
        const std::size_t indices = document.accessor(index_view, 0, UNSIGNED_INT, 6 * (n - 1), "SCALAR",
                                                      JsonArray{Json(0)}, JsonArray{Json(2 * n - 1)});
        // Comes after the indices because write_line makes the centreline in its last pass.
        const std::size_t centre_view = document.view(n * LINE_POINT_BYTES, ARRAY_BUFFER);
        const std::size_t points = document.accessor(centre_view, 0, FLOAT, n, "VEC3", bounds_min(centre),
                                                     bounds_max(centre));
        JsonArray primitives{
            JsonObject{{"attributes", JsonObject{{"POSITION", vertices}}}, {"indices", indices},
                       {"material", material}, {"mode", TRIANGLES}},
            JsonObject{{"attributes", JsonObject{{"POSITION", points}}}, {"material", material}, {"mode", LINE_STRIP}},
        };
        node.set("mesh", document.mesh(line.ids.id, std::move(primitives)));
    }
    return document.node(std::move(node));
}

}  // namespace

// Called twice for each item, once by plan_gltf to measure the text and once by write_glb to write
// it. Both calls must give the same bytes, or the planned length is wrong, so the result may
// depend on nothing but the arguments.
std::string placed_node_json(const PlacedItem& item, const std::string& source_id, const GltfFrame& frame) {
    const auto [x, y, z] = frame.position(item.x_m, item.terrain_y_m, item.z_m);
    JsonObject node{{"name", item.id}, {"translation", doubles({x, y, z})}};
    JsonObject extras = item_extras(kind_name(item.kind), item.id, source_id, item.source_entity_id);
    if (!item.asset_id.empty()) extras.set("asset_id", item.asset_id);
    if (!item.model_reference_id.empty()) extras.set("model_reference_id", item.model_reference_id);
    if (item.rotation_deg) {
        // A right-handed turn about +y: counter-clockwise seen from above.
        const double half = *item.rotation_deg * (std::numbers::pi / 360.0);
        node.set("rotation", doubles({0.0, std::sin(half), 0.0, std::cos(half)}));
        extras.set("rotation_deg", *item.rotation_deg);
    }
    if (item.scale) {
        // One factor for all three axes, so an item keeps its proportions.
        node.set("scale", doubles({*item.scale, *item.scale, *item.scale}));
        extras.set("scale", *item.scale);
    }
    node.set("extras", std::move(extras));
    std::string text = contracts::json_bytes(Json(std::move(node)));
    text.pop_back();  // the final line feed
    return text;
}

GltfPlan plan_gltf(const World& world, const SimplifiedTerrain* simplified) {
    const WorldGrid& grid = world.grid;
    const GltfFrame frame(grid);
    // Comes first because it needs only the lines' own points: a world over the limit is refused
    // before the passes over the patches and before any line is draped.
    require_line_budget(grid.spacing_m(), world.scenery);
    GltfPlan plan;
    Document document;

    std::vector<std::size_t> terrain, water;
    const TerrainColours colours(grid.lowest_m(), grid.highest_m());
    const bool full = simplified == nullptr || simplified->full_resolution();
    for (std::size_t i = 0; i < grid.patches().size(); ++i) {
        const TerrainPatch& patch = grid.patches()[i];
        terrain.push_back(patch_node(document, world, patch, frame, colours, full ? nullptr : &simplified->patches[i]));
        plan.terrain_vertices += full ? static_cast<std::uint64_t>(patch.nx()) * static_cast<std::uint64_t>(patch.nz())
                                      : simplified->patches[i].samples.size();
    }
    for (const WaterRegion& region : world.water)
        water.push_back(water_node(document, region, grid.patches()[region.patch], frame));

    // Lines in scenery order, which is source order, so that their meshes lie in the binary
    // chunk as the writer takes them.
    const Scenery& scenery = world.scenery;
    // For each source, the indices of the nodes its group will have as children: first its lines,
    // then its placed items.
    std::vector<std::vector<std::size_t>> source_items(scenery.sources.size());
    plan.rungs.resize(scenery.lines.size());
    for (std::size_t i = 0; i < scenery.lines.size(); ++i) {
        contracts::progress("draping line", i + 1, scenery.lines.size());
        const SceneryLine& line = scenery.lines[i];
        // A line names its source by id where a placed item holds an index, so the id is looked
        // up. It must be one of scenery.sources, as the position found picks the slot in
        // source_items.
        const auto source = std::find(scenery.sources.begin(), scenery.sources.end(), line.ids.source_id);
        source_items[static_cast<std::size_t>(source - scenery.sources.begin())].push_back(
            line_node(document, world, line, frame, plan.rungs[i]));
    }
    // The placed items' nodes close the node list, in their order: the groups can name them
    // before they are made, and the writer makes them as it writes them.
    std::vector<std::size_t> placed_per_source(scenery.sources.size(), 0);
    for (const PlacedItem& item : scenery.placed) ++placed_per_source[item.source];
    // Counts the sources with at least one child, the same condition under which document.group()
    // makes a node.
    std::size_t groups = 0;
    for (std::size_t s = 0; s < scenery.sources.size(); ++s)
        if (!source_items[s].empty() || placed_per_source[s] > 0) ++groups;
    // The terrain group is always counted, which takes a world to have at least one patch; water
    // and scenery count only when they have children.
    const std::size_t roots_made = 1 + (water.empty() ? 0 : 1) + (groups > 0 ? 1 : 0);
    // With 5 patches, 1 water region and 2 lines there are 8 nodes so far; 2 source groups and 3
    // roots take the indices 8 to 12, and the first placed item gets 13.
    const std::size_t first_placed = document.node_count() + groups + roots_made;

    std::vector<std::size_t> scenery_groups;
    // `next` runs on from one source to the next, so the indices fit only if scenery.placed lists
    // its items source by source, in the order of scenery.sources.
    for (std::size_t s = 0, next = first_placed; s < scenery.sources.size(); ++s) {
        std::vector<std::size_t>& items = source_items[s];
        for (std::size_t k = 0; k < placed_per_source[s]; ++k) items.push_back(next++);
        plan.scenery_nodes += items.size();
        if (const auto group = document.group("scenery:" + scenery.sources[s], items)) scenery_groups.push_back(*group);
    }
    std::vector<std::size_t> roots;
    for (const auto& [name, children] : {std::pair{"terrain", &terrain}, std::pair{"water", &water},
                                         std::pair{"scenery", &scenery_groups}})
        if (const auto group = document.group(name, *children)) roots.push_back(*group);
    // The groups already refer to the placed nodes by index, so a miscount here would make them
    // point at the wrong nodes.
    if (document.node_count() != first_placed) throw std::logic_error("glTF nodes before the placed items miscounted");

    for (std::size_t k = 0; k < scenery.placed.size(); ++k) {
        if (k % 4096 == 0) {
            contracts::check_interrupt();
            contracts::progress("planning scenery node", k + 1, scenery.placed.size());
        }
        const PlacedItem& item = scenery.placed[k];
        // The text is measured and dropped; the 1 is the comma that write_glb puts before each of
        // these nodes.
        plan.placed_json_bytes += 1 + placed_node_json(item, scenery.sources[item.source], frame).size();
    }

    plan.largest_seam_angle_deg = largest_seam_angle_deg(grid, world.seams);
    JsonObject extras{
        {"coordinate_system", "X east, Y up, Z south; metres; right-handed"},
        {"spacing_m", grid.spacing_m()},
        {"world_points", JsonArray{Json(grid.points_x()), Json(grid.points_z())}},
        {"centre_grid_index", JsonArray{Json(frame.centre_x()), Json(frame.centre_z())}},
        {"centre_offset_m", doubles({frame.offset_x_m(), 0.0, frame.offset_z_m()})},
        {"seam_vertex_count", world.seams.size()},
        {"largest_seam_normal_angle_deg", plan.largest_seam_angle_deg},
    };
    // Present whenever a simplified terrain was given, so its absence tells a reader that none was
    // used.
    if (simplified) extras.set("max_vertical_error_m", simplified->max_vertical_error_m);
    // Read only now that the last view has been added.
    plan.binary_bytes = document.binary_bytes();
    std::tie(plan.json_head, plan.json_tail) = document.finish(world.name, roots, std::move(extras));
    return plan;
}

}  // namespace veldrane::exporter
