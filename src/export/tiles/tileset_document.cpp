// glTF content is y-up and 3D Tiles z-up: a viewer turns (x, y, z) of the glb into (x, -z, y),
// so a box of the glb's frame becomes, in the tile's frame, x from the glb's x, y from minus its
// z and z from its y. The boxes are axis-aligned and hold every float32 vertex exactly: their
// centre and half sizes come from the float bounds in double and are widened by a step of the
// last bit where the double rounding would leave a bound outside.
#include "export/tiles/tileset_document.hpp"

#include <cmath>

#include "compiler/compile_world.hpp"
#include "contracts/json_writer.hpp"

namespace veldrane::exporter {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

namespace {

// A half size about `centre` that reaches both bounds.
double half_size(double low, double high, double centre) {
    double half = (high - low) / 2.0;
    while (centre - half > low || centre + half < high) half = std::nextafter(half, INFINITY);
    return half;
}

Json box(const FrameBounds& bounds) {
    // Tile axes: x = glb x, y = -glb z, z = glb y.
    const double low[3] = {bounds.min[0], -static_cast<double>(bounds.max[2]), bounds.min[1]};
    const double high[3] = {bounds.max[0], -static_cast<double>(bounds.min[2]), bounds.max[1]};
    JsonArray values;
    double halves[3];
    for (int i = 0; i < 3; ++i) {
        const double centre = (low[i] + high[i]) / 2.0;
        halves[i] = half_size(low[i], high[i], centre);
        values.push_back(Json(centre));
    }
    for (int axis = 0; axis < 3; ++axis)
        for (int i = 0; i < 3; ++i) values.push_back(Json(i == axis ? halves[i] : 0.0));
    return JsonObject{{"box", std::move(values)}};
}

JsonObject tile_json(const TileTree& tree, const std::vector<TileRecord>& records, std::size_t index) {
    const TileRecord& record = records[index];
    JsonObject tile{{"boundingVolume", box(record.volume)},
                    {"geometricError", record.geometric_error_m},
                    {"content", JsonObject{{"uri", record.uri}, {"boundingVolume", box(record.content)}}}};
    const std::vector<std::size_t>& children = tree.tiles()[index].children;
    if (!children.empty()) {
        JsonArray list;
        for (const std::size_t child : children) list.push_back(tile_json(tree, records, child));
        tile.set("children", std::move(list));
    }
    return tile;
}

}  // namespace

std::string tileset_document(const TileTree& tree, const std::vector<TileRecord>& records, const GltfFrame& frame,
                             double tileset_error_m) {
    JsonObject root = tile_json(tree, records, 0);
    root.set("refine", "REPLACE");
    // Column-major: the identity turned into a translation by the centre vertex's offset, so
    // that the tileset's frame has the world's northwest corner at its origin.
    JsonArray transform;
    for (const double value : {1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, frame.offset_x_m(),
                               -frame.offset_z_m(), 0.0, 1.0})
        transform.push_back(Json(value));
    root.set("transform", std::move(transform));
    const Json document = JsonObject{
        {"asset", JsonObject{{"version", "1.1"}, {"generator", "veldrane-export " + std::string(compiler::COMPILER_VERSION)}}},
        {"geometricError", tileset_error_m},
        {"root", std::move(root)},
    };
    return contracts::json_bytes(document);
}

}  // namespace veldrane::exporter
