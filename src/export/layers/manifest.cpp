// The manifest names each file once; the packs repeat the layers' channel assignment from the
// other side, so a reader of one pack needs no search through the layers.
#include "export/layers/manifest.hpp"

#include <stdexcept>

#include "compiler/compile_world.hpp"
#include "contracts/error.hpp"
#include "contracts/schema_catalog.hpp"

namespace veldrane::exporter {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

namespace {

constexpr const char* CHANNELS[PACK_CHANNELS] = {"r", "g", "b", "a"};

const char* role_name(LayerRole role) {
    switch (role) {
        case LayerRole::road: return "road";
        case LayerRole::water: return "water";
        case LayerRole::hedgerow: return "hedgerow";
        case LayerRole::settlement: return "settlement";
        case LayerRole::land_use: return "land-use";
        case LayerRole::base: return "base";
    }
    return "";
}

Json texts(const std::vector<std::string>& values) {
    JsonArray array;
    for (const std::string& value : values) array.push_back(value);
    return array;
}

}  // namespace

std::string layer_file(const Layer& layer) { return "layers/" + layer.name + ".png"; }

std::string pack_file(std::size_t pack) { return "splat/splat-" + std::to_string(pack) + ".png"; }

Json layers_manifest(const std::string& world_name, std::int64_t points_x, std::int64_t points_z, double spacing_m,
                     const std::vector<Layer>& layers, const LayerAreas& areas) {
    JsonArray entries;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const Layer& layer = layers[i];
        entries.push_back(JsonObject{
            {"name", layer.name},
            {"role", role_name(layer.role)},
            {"kind", layer.kind ? Json(*layer.kind) : Json()},
            {"collection", layer.collection.empty() ? Json() : Json(layer.collection)},
            {"source_ids", texts(layer.source_ids)},
            {"item_ids", texts(layer.item_ids)},
            {"priority", static_cast<long long>(i)},
            {"file", layer_file(layer)},
            {"pack", static_cast<long long>(i / PACK_CHANNELS)},
            {"channel", CHANNELS[i % PACK_CHANNELS]},
            {"covered_area_m2", areas.covered_m2[i]},
            {"shape_area_m2", areas.shape_m2[i]},
        });
    }
    JsonArray packs;
    for (std::size_t pack = 0; pack * PACK_CHANNELS < layers.size(); ++pack) {
        JsonArray channels;
        for (std::size_t c = 0; c < PACK_CHANNELS; ++c) {
            const std::size_t i = pack * PACK_CHANNELS + c;
            channels.push_back(i < layers.size() ? Json(layers[i].name) : Json());
        }
        packs.push_back(JsonObject{{"file", pack_file(pack)}, {"channels", std::move(channels)}});
    }
    Json manifest = JsonObject{
        {"format", "veldrane-terrain-layers"},
        {"format_version", LAYERS_FORMAT_VERSION},
        {"software", "veldrane-export " + std::string(compiler::COMPILER_VERSION)},
        {"world_name", world_name},
        {"grid", JsonObject{{"points_x", static_cast<long long>(points_x)},
                            {"points_z", static_cast<long long>(points_z)},
                            {"spacing_m", spacing_m},
                            {"origin_grid_index", JsonArray{0, 0}}}},
        {"rasters", JsonObject{{"heights", "heights.tif"},
                               {"normals", "normals.png"},
                               {"normals_directx", "normals-directx.png"},
                               {"slope", "slope.tif"},
                               {"hillshade", "hillshade.png"}}},
        {"layers", std::move(entries)},
        {"packs", std::move(packs)},
    };
    try {
        contracts::validate_schema(manifest, LAYERS_SCHEMA, "layers.json");
    } catch (const contracts::CompilerError& error) {
        throw std::logic_error("layers manifest refused by its schema: " + error.message());
    }
    return manifest;
}

}  // namespace veldrane::exporter
