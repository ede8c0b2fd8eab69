// A tile is small (some 65,000 vertices), so its glb is made in memory: the JSON with every
// accessor's exact bounds taken from the values as written, then the container. Indices are
// 16-bit where the vertices allow it, as they do for every leaf. The materials are the glb's
// `terrain` and `water` (gltf_document.cpp), the same values.
#include "export/tiles/tile_content.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "compiler/compile_world.hpp"
#include "contracts/files.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/json_writer.hpp"
#include "export/gltf/glb_container.hpp"
#include "export/gltf/gltf_document.hpp"

namespace veldrane::exporter {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

namespace {

// POSITION and NORMAL float32 x 3, COLOR_0 unsigned byte x 4: the glb's vertex without its
// texture coordinates, which a tile has no use for.
constexpr std::size_t TILE_VERTEX_BYTES = 28;

// Turns one tile's mesh into a glb file in the staging directory and returns the box that encloses
// it. full_mesh supplies a mesh with every grid vertex of a rectangle; TileWriter::write packs the
// vertices of the mesh it is given, adds water quads cut to the tile, and joins the JSON and the
// binary chunk. Layout ties the two together: bytes go into the buffer first, then a view is made
// over them, then accessors into that view. The buffers belong to the writer and are refilled on
// each call, so one writer handles one tile at a time.
FrameBounds empty_bounds() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {{inf, inf, inf}, {-inf, -inf, -inf}};
}

// Both arrays need at least as many elements as there are values; nothing checks it.
void widen(float* min, float* max, std::initializer_list<float> values) {
    std::size_t i = 0;
    for (const float value : values) {
        min[i] = std::min(min[i], value);
        max[i] = std::max(max[i], value);
        ++i;
    }
}

// Copies the bytes in the machine's order and returns the position after them, so calls chain. The
// caller must have sized the buffer beforehand.
template <class T>
char* put(char* at, T value) {
    std::memcpy(at, &value, sizeof value);
    return at + sizeof value;
}

// Grows the string itself, for water, whose vertex count is not known before the regions are
// walked.
template <class T>
void append(std::string& out, T value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

// Widening a float to double is exact, so the bounds keep the very values stored in the buffer.
Json floats(const float* values, std::size_t count) {
    JsonArray array;
    for (std::size_t i = 0; i < count; ++i) array.push_back(Json(static_cast<double>(values[i])));
    return array;
}

// Bounds are given as the stored integers from 0 to 255, even for a normalized accessor, as glTF
// requires.
Json channels(const Rgba& colour) {
    JsonArray array;
    for (const std::uint8_t value : colour) array.push_back(Json(static_cast<int>(value)));
    return array;
}

// The channels are sRGB from 0 to 255 and are made linear; alpha is passed through unchanged.
Json colour_factor(int r, int g, int b, double alpha) {
    return JsonArray{Json(linear_channel(r)), Json(linear_channel(g)), Json(linear_channel(b)), Json(alpha)};
}

Json material(const char* name, Json colour, double roughness, bool blend) {
    JsonObject result{{"name", name},
                      {"pbrMetallicRoughness", JsonObject{{"baseColorFactor", std::move(colour)}, {"metallicFactor", 0.0},
                                                          {"roughnessFactor", roughness}}}};
    // Without alphaMode glTF takes a material as opaque and ignores its alpha.
    if (blend) result.set("alphaMode", "BLEND");
    return result;
}

// Buffer views end to end in the binary chunk, each padded to 4 bytes.
class Layout {
public:
    // Works directly on the caller's string, which must outlive the Layout; clearing it makes byte
    // offsets start from 0.
    explicit Layout(std::string& buffer) : binary(buffer) { binary.clear(); }
    std::string& binary;
    JsonArray views, accessors;

    // The view runs from start to the buffer's present end, so call it before anything else is
    // appended. The length is taken before padding: three 16-bit indices give byteLength 6 and two
    // zero bytes after it. The outer remainder keeps an aligned buffer from gaining four needless
    // bytes.
    std::size_t view(std::size_t start, int target, std::size_t stride = 0) {
        JsonObject view{{"buffer", 0}, {"byteOffset", start}, {"byteLength", binary.size() - start}, {"target", target}};
        if (stride) view.set("byteStride", stride);
        binary.append((4 - binary.size() % 4) % 4, '\0');
        views.push_back(std::move(view));
        return views.size() - 1;
    }
    // The offset counts from the start of the view, not of the buffer.
    std::size_t accessor(std::size_t view, std::size_t offset, int component, std::size_t count, const char* type,
                         Json min, Json max, bool normalized = false) {
        JsonObject accessor{{"bufferView", view}, {"byteOffset", offset}, {"componentType", component},
                            {"count", count}, {"type", type}, {"min", std::move(min)}, {"max", std::move(max)}};
        if (normalized) accessor.set("normalized", true);
        accessors.push_back(std::move(accessor));
        return accessors.size() - 1;
    }
    // Triangle indices, 16-bit when every vertex number fits below 65535, the value the
    // format keeps for restarting strips.
    std::size_t indices(const std::vector<std::uint32_t>& values, std::size_t vertices) {
        const std::size_t start = binary.size();
        // With 65,534 vertices the indices take two bytes each; with 65,535 they take four.
        const bool narrow = vertices < 65535;
        binary.resize(start + values.size() * (narrow ? 2 : 4));
        char* at = binary.data() + start;
        for (const std::uint32_t value : values) at = narrow ? put(at, static_cast<std::uint16_t>(value)) : put(at, value);
        const std::size_t index_view = view(start, ELEMENT_ARRAY_BUFFER);
        // These bounds are stated, not measured. They are exact when the indices use vertex 0 and
        // the last vertex, as those of full_mesh and the water quads do, and they need at least
        // one vertex.
        return accessor(index_view, 0, narrow ? UNSIGNED_SHORT : UNSIGNED_INT, values.size(), "SCALAR",
                        JsonArray{Json(0)}, JsonArray{Json(vertices - 1)});
    }
};

}  // namespace

// The union of two boxes, axis by axis. Adding an empty box changes nothing, since its infinities
// lose every comparison.
void FrameBounds::add(const FrameBounds& other) {
    for (int i = 0; i < 3; ++i) {
        min[i] = std::min(min[i], other.min[i]);
        max[i] = std::max(max[i], other.max[i]);
    }
}

// The rectangle's corners are inclusive. For x 0 to 2 and z 0 to 1 there are 3 columns, 6
// vertices, 2 cells and 12 indices. The mesh is cleared first, so it can be reused between tiles.
void full_mesh(const GridRect& rect, RegionMesh& mesh) {
    mesh.vertices.clear();
    mesh.indices.clear();
    const std::int64_t columns = rect.x1 - rect.x0 + 1;
    for (std::int64_t z = rect.z0; z <= rect.z1; ++z)
        for (std::int64_t x = rect.x0; x <= rect.x1; ++x) mesh.vertices.push_back({x, z});
    for (std::int64_t row = 0; row < rect.z1 - rect.z0; ++row)
        for (std::int64_t column = 0; column + 1 < columns; ++column) {
            // Vertices are numbered row by row, as pushed above. With 3 columns, the cell at row
            // 0, column 1 has nw 1, ne 2, sw 4 and se 5.
            const auto nw = static_cast<std::uint32_t>(row * columns + column), ne = nw + 1;
            const auto sw = static_cast<std::uint32_t>(nw + columns), se = sw + 1;
            // Both triangles share the diagonal from nw to se and run counter-clockwise seen from
            // above, which makes the upper side the front face in glTF.
            mesh.indices.insert(mesh.indices.end(), {nw, sw, se, nw, se, ne});
        }
}

FrameBounds TileWriter::write(const Tile& tile, const RegionMesh& mesh, double max_vertical_error_m,
                              const compiler::StagingDirectory& stage, const std::string& relative) {
    contracts::check_interrupt();
    const World& world = world_;
    const WorldHeights& heights = heights_;
    const GltfFrame& frame = frame_;
    const TerrainColours& colours = colours_;
    Layout layout(binary_);
    // The boxes start inverted, minimum at plus infinity and maximum at minus infinity, so the
    // first vertex sets both; the colour bounds below start at 255 and 0 for the same reason.
    FrameBounds position = empty_bounds(), normal = empty_bounds();
    Rgba colour_min = {255, 255, 255, 255}, colour_max = {0, 0, 0, 0};
    // Sized in full before the loop because put does not grow the buffer. The write position is of
    // no use once the buffer grows again.
    layout.binary.resize(mesh.vertices.size() * TILE_VERTEX_BYTES);
    char* at = layout.binary.data();
    for (const GridPoint& v : mesh.vertices) {
        // The colour is looked up from the double height, while the position stores it as float32;
        // the bounds are widened with the stored floats so that they match the buffer exactly.
        const double height = heights.at(v.x, v.z);
        const Normal n = normal_at(world, v.x, v.z);
        const float values[6] = {frame.x(v.x), static_cast<float>(height), frame.z(v.z), static_cast<float>(n.x),
                                 static_cast<float>(n.y), static_cast<float>(n.z)};
        for (const float value : values) at = put(at, value);
        const Rgba colour = colours.of(height);
        at = put(at, colour);
        widen(position.min, position.max, {values[0], values[1], values[2]});
        widen(normal.min, normal.max, {values[3], values[4], values[5]});
        for (std::size_t c = 0; c < 4; ++c) {
            colour_min[c] = std::min(colour_min[c], colour[c]);
            colour_max[c] = std::max(colour_max[c], colour[c]);
        }
    }
    const std::size_t count = mesh.vertices.size();
    // Must come before the indices are appended, or the view would take them in. The accessor
    // offsets 0, 12 and 24 follow the order in which the loop writes position, normal and colour.
    const std::size_t vertex_view = layout.view(0, ARRAY_BUFFER, TILE_VERTEX_BYTES);
    JsonObject attributes{
        {"POSITION", layout.accessor(vertex_view, 0, FLOAT, count, "VEC3", floats(position.min, 3), floats(position.max, 3))},
        {"NORMAL", layout.accessor(vertex_view, 12, FLOAT, count, "VEC3", floats(normal.min, 3), floats(normal.max, 3))},
        {"COLOR_0", layout.accessor(vertex_view, 24, UNSIGNED_BYTE, count, "VEC4", channels(colour_min), channels(colour_max), true)},
    };
    const std::size_t terrain_indices = layout.indices(mesh.indices, count);
    const std::string name = "terrain " + std::to_string(tile.level) + "/" + std::to_string(tile.x) + "/" + std::to_string(tile.y);
    JsonArray meshes{JsonObject{{"name", name},
                                {"primitives", JsonArray{JsonObject{{"attributes", std::move(attributes)},
                                                                    {"indices", terrain_indices}, {"material", 0},
                                                                    {"mode", TRIANGLES}}}}}};
    JsonArray nodes{JsonObject{{"name", name}, {"mesh", 0}}};
    FrameBounds bounds = position;

    // Water: the part of each region's patch inside the tile, at its level.
    const std::size_t water_start = layout.binary.size();
    // Stays empty when no region reaches the tile, and is then never merged into the result.
    FrameBounds water = empty_bounds();
    std::vector<std::uint32_t> water_indices;
    JsonArray water_regions;
    for (const WaterRegion& region : world.water) {
        const TerrainPatch& patch = world.grid.patches()[region.patch];
        // The overlap is in inclusive vertex coordinates, hence the minus 1: a patch at grid_x 256
        // with 257 points spans 256 to 512.
        const std::int64_t west = std::max(patch.grid_x, tile.rect.x0), east = std::min(patch.grid_x + patch.nx() - 1, tile.rect.x1);
        const std::int64_t north = std::max(patch.grid_z, tile.rect.z0), south = std::min(patch.grid_z + patch.nz() - 1, tile.rect.z1);
        // Sharing just an edge or a corner leaves no area. That patch beside a tile ending at x
        // 256 gives west = east = 256 and is skipped.
        if (west >= east || north >= south) continue;
        // Each quad has six indices and four vertices, so with two quads already in, 12 / 6 * 4
        // makes the next one start at vertex 8.
        const auto first = static_cast<std::uint32_t>(water_indices.size() / 6 * 4);
        const float level = static_cast<float>(region.level_m);
        // The corners go nw, sw, se, ne, and the index pattern below relies on that order to face
        // the quad upwards.
        for (const auto& [x, z] : {std::pair{west, north}, std::pair{west, south}, std::pair{east, south}, std::pair{east, north}}) {
            // Position, then a normal pointing straight up: six floats, which WATER_VERTEX_BYTES
            // has to match as the stride.
            for (const float value : {frame.x(x), level, frame.z(z), 0.0f, 1.0f, 0.0f}) append(layout.binary, value);
            widen(water.min, water.max, {frame.x(x), level, frame.z(z)});
        }
        water_indices.insert(water_indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
        water_regions.push_back(Json(patch.id));
    }
    // A dry tile gets no water view, mesh or node, as glTF does not allow empty accessors; the
    // water material is listed all the same.
    if (!water_indices.empty()) {
        const std::size_t vertices = water_indices.size() / 6 * 4;
        const std::size_t water_view = layout.view(water_start, ARRAY_BUFFER, WATER_VERTEX_BYTES);
        const float up_min[3] = {0.0f, 1.0f, 0.0f};
        JsonObject water_attributes{
            {"POSITION", layout.accessor(water_view, 0, FLOAT, vertices, "VEC3", floats(water.min, 3), floats(water.max, 3))},
            {"NORMAL", layout.accessor(water_view, 12, FLOAT, vertices, "VEC3", floats(up_min, 3), floats(up_min, 3))},
        };
        const std::size_t indices = layout.indices(water_indices, vertices);
        meshes.push_back(JsonObject{{"name", "water"},
                                    {"primitives", JsonArray{JsonObject{{"attributes", std::move(water_attributes)},
                                                                        {"indices", indices}, {"material", 1},
                                                                        {"mode", TRIANGLES}}}}});
        // Mesh 1 is right because the terrain was put in first as mesh 0. The patch ids stand in
        // the order of the quads.
        nodes.push_back(JsonObject{{"name", "water"}, {"mesh", 1}, {"extras", JsonObject{{"patch_ids", std::move(water_regions)}}}});
        // Water may lie above or below the tile's terrain, so the returned box has to include it.
        bounds.add(water);
    }

    JsonArray roots;
    for (std::size_t i = 0; i < nodes.size(); ++i) roots.push_back(Json(i));
    // The error is only recorded here for readers of the file; it has no effect on the geometry.
    JsonObject extras{{"level", tile.level},
                      {"x", tile.x},
                      {"y", tile.y},
                      {"grid_rect", JsonArray{Json(tile.rect.x0), Json(tile.rect.z0), Json(tile.rect.x1), Json(tile.rect.z1)}},
                      {"max_vertical_error_m", max_vertical_error_m}};
    // Built after the last view, so that the buffer's byteLength counts all data and padding. The
    // accessors and views are moved out, so the layout can take no more after this.
    const Json document = JsonObject{
        {"asset", JsonObject{{"version", "2.0"}, {"generator", "veldrane-export " + std::string(compiler::COMPILER_VERSION)}}},
        {"scene", 0},
        {"scenes", JsonArray{JsonObject{{"name", world.name}, {"nodes", std::move(roots)}, {"extras", std::move(extras)}}}},
        {"nodes", std::move(nodes)},
        {"meshes", std::move(meshes)},
        {"materials", JsonArray{material("terrain", JsonArray{Json(1.0), Json(1.0), Json(1.0), Json(1.0)}, 0.95, false),
                                material("water", colour_factor(38, 92, 168, 0.6), 0.05, true)}},
        {"accessors", std::move(layout.accessors)},
        {"bufferViews", std::move(layout.views)},
        {"buffers", JsonArray{JsonObject{{"byteLength", layout.binary.size()}}}},
    };
    glb_file(contracts::json_bytes(document), layout.binary, file_);
    contracts::FileDescriptor file = stage.create_file(relative);
    contracts::write_all(file.get(), file_, stage.output() / relative);
    // Closing can report a write error that write_all did not see, and errno is read at once,
    // before another call can change it.
    if (file.close_checked() != 0) contracts::throw_file_error(errno, stage.output() / relative);
    // Counted only once the file has closed without error, so bytes_ sums the finished tiles.
    bytes_ += file_.size();
    return bounds;
}

}  // namespace veldrane::exporter
