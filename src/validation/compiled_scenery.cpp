// Compilation shifted every position by the patch origin and namespaced every identifier;
// here both are undone. Positions come back through a tolerance and a clamp, since
// (x + origin) - origin need not give x exactly, and elevations are re-sampled at the
// reversed position; everything else is exact. A source may hold millions of items, so the
// document is held as its text (SceneryItems) and no tree of it or of the rebuilt runtime
// scenery is ever whole: each item is decoded, checked, rebuilt and held to the source
// contract on its own. The schemas' first errors stay those of the whole documents: a
// document's skeleton is checked with its first refused item, if any, in place, and a fault
// that a whole check would report later is kept until its turn.
#include "validation/compiled_scenery.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "bundle/scenery.hpp"
#include "contracts/error.hpp"
#include "contracts/schema/validator.hpp"
#include "contracts/schema_catalog.hpp"
#include "geometry/sampling.hpp"
#include "scenery/compile_scenery.hpp"
#include "validation/scenery_items.hpp"

namespace veldrane::validation {
namespace {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;
using contracts::require;

using scenery::asset_id;
using scenery::entity_id;

constexpr double ELEVATION_TOLERANCE_M = 1e-07;

// A member that the world schema guarantees; null when a schema let it through missing, so
// that the check using it fails with its own message.
const Json& field(const Json& object, std::string_view key) {
    static const Json absent;
    const Json* value = object.find(key);
    return value ? *value : absent;
}

bool starts_with(const Json& value, std::string_view prefix) {
    return value.is_string() && value.as_string().starts_with(prefix);
}

class Reversal {
public:
    Reversal(const Json& source, const Json& patch, const contracts::Grid& heights, const Json& spacing)
        : space_(source.at("id").as_string()),
          entity_prefix_(entity_id(space_, "")),
          origin_x_(patch.at("origin_m")[0].as_number()),
          origin_z_(patch.at("origin_m")[1].as_number()),
          width_(source.at("terrain_metadata").at("world_width_m").as_number()),
          depth_(source.at("terrain_metadata").at("world_depth_m").as_number()),
          tolerance_(std::max(1e-09, 1e-12 * std::max(width_, depth_))),
          heights_(heights),
          spacing_(spacing.as_number()) {}

    const std::string& space() const { return space_; }

    // A world position in the source's frame, clamped onto the source terrain.
    std::pair<double, double> local_point(double x, double z) const {
        const double local_x = x - origin_x_;
        const double local_z = z - origin_z_;
        require(local_x >= -tolerance_ && local_x <= width_ + tolerance_ && local_z >= -tolerance_ &&
                    local_z <= depth_ + tolerance_,
                "Scenery coordinate outside source patch");
        return {std::clamp(local_x, 0.0, width_), std::clamp(local_z, 0.0, depth_)};
    }

    // A namespaced entity reference as the source wrote it; null stays null.
    Json unreference(const Json& value) const {
        if (value.is_null()) return nullptr;
        require(starts_with(value, entity_prefix_), "Scenery reference crosses namespace");
        return value.as_string().substr(entity_prefix_.size());
    }

    bool elevation_agrees(const Json& terrain_y, double x, double z) const {
        const double expected = geometry::sample_height(heights_, spacing_, x, z);
        return terrain_y.is_number() && std::fabs(terrain_y.as_number() - expected) <= ELEVATION_TOLERANCE_M;
    }

private:
    std::string space_;
    std::string entity_prefix_;
    double origin_x_;
    double origin_z_;
    double width_;
    double depth_;
    double tolerance_;
    const contracts::Grid& heights_;
    double spacing_;
};

bool is_position(const Json& point) {
    return point.is_array() && point.as_array().size() == 2 && point[0].is_number() && point[1].is_number();
}

// One item of the six collections back in the source's frame and namespace.
Json rebuilt_item(const Json& item, const Reversal& reversal, const Json& assets,
                  std::unordered_set<std::string>& all_ids) {
    const Json* source_entity = item.find("source_entity_id");
    require(source_entity && source_entity->is_string() &&
                item.at("id") == Json(entity_id(reversal.space(), source_entity->as_string())),
            "Scenery entity ID does not match source namespace");
    require(all_ids.insert(item.at("id").as_string()).second, "Duplicate world scenery ID");

    Json rebuilt = item;
    JsonObject& fields = rebuilt.as_object();
    fields.erase("source_entity_id");
    fields.set("id", *source_entity);

    // Shapes the world schema leaves open stay as they are, for the source schema to refuse.
    if (Json* points = fields.find("points"); points && points->is_array()) {
        for (Json& point : points->as_array()) {
            if (!is_position(point)) continue;
            const auto [x, z] = reversal.local_point(point[0].as_number(), point[1].as_number());
            point = JsonArray{x, z};
        }
    }
    if (const Json* x_m = item.find("x_m"); x_m && x_m->is_number() && field(item, "z_m").is_number()) {
        const auto [x, z] = reversal.local_point(x_m->as_number(), item.at("z_m").as_number());
        fields.set("x_m", x);
        fields.set("z_m", z);
        require(reversal.elevation_agrees(field(item, "terrain_y_m"), x, z), "Scenery elevation differs from terrain");
    }
    if (const Json* asset = item.find("asset_id")) {
        const Json* entry = asset->is_string() ? assets.find(asset->as_string()) : nullptr;
        const Json* source_asset = entry && entry->is_object() ? entry->find("source_asset_id") : nullptr;
        require(source_asset && source_asset->is_string() &&
                    *asset == Json(asset_id(reversal.space(), source_asset->as_string())),
                "Missing or wrong asset reference");
        fields.set("asset_id", *source_asset);
    }
    for (std::string_view reference : {"frontage_road_id", "source_region_id"})
        if (Json* value = fields.find(reference)) *value = reversal.unreference(*value);
    return rebuilt;
}

// The schema's message for an error found in an item checked on its own, as the check of the
// whole document gives it: the item's list and index go before the error's location.
contracts::CompilerError item_schema_error(contracts::SchemaError error, std::string_view label, std::string_view list,
                                           std::size_t index) {
    error.location.insert(error.location.begin(), {std::string(list), index});
    return contracts::CompilerError(std::string(label) + "." + contracts::location_text(error.location) + ": " +
                                    error.message);
}

std::optional<contracts::CompilerError> schema_fault(const Json& document, std::string_view schema,
                                                     std::string_view label) {
    try {
        contracts::validate_schema(document, schema, label);
    } catch (const contracts::CompilerError& error) {
        return error;
    }
    return std::nullopt;
}

// The world schema's verdict on the whole scenery document: its skeleton with, in each list,
// the first item that the list's item definition refuses, in the place of the list's items.
// Items are checked alone and the lists hold nothing else, so the first error is the one the
// whole document gives, once that item's index is put back.
class WorldSchemaCheck {
public:
    explicit WorldSchemaCheck(std::string_view schema_file)
        : entity_(contracts::validator(std::string(schema_file) + "#scenery_entity")),
          imported_(contracts::validator(std::string(schema_file) + "#imported_vegetation")),
          schema_(std::string(schema_file) + "#scenery") {}

    void look(std::size_t list, const Json& item, std::size_t index) {
        if (refused_[list]) return;
        const contracts::SchemaValidator& definition = list == IMPORTED_VEGETATION ? imported_ : entity_;
        if (!definition.is_valid(item)) refused_[list] = std::pair<std::size_t, Json>{index, item};
    }

    void require_valid(const Json& skeleton, std::string_view label) const {
        Json document = skeleton;
        if (document.is_object()) {
            for (std::size_t list = 0; list < SCENERY_ITEM_LISTS.size(); ++list)
                if (refused_[list]) document.as_object().at(SCENERY_ITEM_LISTS[list]).as_array().push_back(refused_[list]->second);
        }
        std::optional<contracts::SchemaError> error = contracts::validator(schema_).first_error(document);
        if (!error) return;
        std::vector<contracts::SchemaPathStep>& location = error->location;
        if (location.size() >= 2) {
            for (std::size_t list = 0; list < SCENERY_ITEM_LISTS.size(); ++list) {
                const auto* key = std::get_if<std::string>(&location[0]);
                if (refused_[list] && key && *key == SCENERY_ITEM_LISTS[list]) location[1] = refused_[list]->first;
            }
        }
        const std::string text = contracts::location_text(location);
        throw contracts::CompilerError(std::string(label) + (text.empty() ? "" : "." + text) + ": " + error->message);
    }

private:
    const contracts::SchemaValidator& entity_;
    const contracts::SchemaValidator& imported_;
    std::string schema_;
    std::array<std::optional<std::pair<std::size_t, Json>>, 7> refused_;
};

void check_imported_item(const Json& item, std::size_t i, const Reversal& reversal,
                         const std::unordered_set<std::string>& regions, const std::string& external_prefix,
                         std::unordered_set<std::string>& all_ids) {
    const std::string& space = reversal.space();
    require(item.at("id") == Json(scenery::namespaced(space, "imported-vegetation", std::to_string(i))) &&
                all_ids.insert(item.at("id").as_string()).second,
            "Invalid or duplicate imported vegetation ID");

    const auto [x, z] = reversal.local_point(item.at("x_m").as_number(), item.at("z_m").as_number());
    require(reversal.elevation_agrees(item.at("terrain_y_m"), x, z),
            "Imported vegetation elevation differs from terrain");

    const Json& species = item.at("model_or_species");
    require(species.is_string() && item.at("model_reference_id") == Json(scenery::namespaced(space, "species", species.as_string())),
            "Wrong vegetation model namespace");

    const Json& region = item.at("source_region_id");
    Json source_region;
    if (item.at("source_region_scope") == Json("world")) {
        require(region.is_string() && regions.contains(region.as_string()), "Dangling imported world region reference");
        source_region = reversal.unreference(region);
    } else {
        require(starts_with(region, external_prefix), "Wrong external region namespace");
        source_region = region.as_string().substr(external_prefix.size());
    }

    const Json placement = JsonObject{
        {"type", item.at("type")},
        {"model_or_species", species},
        {"terrain_y_m", item.at("terrain_y_m")},
        {"rotation_deg", item.at("rotation_deg")},
        {"scale", item.at("scale")},
        {"x_m", x},
        {"z_m", z},
        {"source_region_id", std::move(source_region)},
    };
    contracts::validate_schema(placement, "source-v1.schema.json#imported_placement", "imported vegetation placement");
}

// The catalogue as far as the asset table carries it: resolved assets with their category
// and resource; unresolved ones were never in it.
Json rebuilt_catalog(const Json& document, const std::string& space) {
    JsonObject assets;
    for (const auto& [identifier, entry] : document.at("assets").as_object()) {
        const Json& source_asset = entry.at("source_asset_id");
        require(entry.at("namespace") == Json(space) && source_asset.is_string() &&
                    identifier == asset_id(space, source_asset.as_string()),
                "Wrong asset namespace");
        if (entry.at("resolution") == Json("unresolved")) {
            require(entry.at("category").is_null() && entry.at("resource").is_null(),
                    "Unresolved assets must have null resource/category");
        } else {
            assets.set(source_asset.as_string(),
                       JsonObject{{"category", entry.at("category")}, {"resource", entry.at("resource")}});
        }
    }
    return JsonObject{
        {"format", "quenfold-asset-catalog"},
        {"schema_version", 3},
        {"category_defaults", document.at("category_defaults")},
        {"assets", std::move(assets)},
    };
}

}  // namespace

void validate_compiled_scenery(std::string_view text, std::string_view label, std::string_view schema_file,
                               const Json& source, const Json& patch, const contracts::Grid& heights,
                               const Json& spacing, std::unordered_set<std::string>& all_ids) {
    WorldSchemaCheck world_schema(schema_file);
    const SceneryItems items(text, label, [&](std::size_t list, const Json& item, std::size_t index) {
        world_schema.look(list, item, index);
    });
    const Json& document = items.skeleton();
    world_schema.require_valid(document, label);

    const Reversal reversal(source, patch, heights, spacing);
    require(document.at("source_id") == source.at("id") && document.at("patch_id") == patch.at("id"),
            "Scenery source/patch mismatch");

    const Json& metadata = source.at("terrain_metadata");
    JsonObject runtime{
        {"format", "quenfold-runtime-scenery"},
        {"schema_version", 3},
        {"coordinate_system", scenery::COORDINATES},
        {"world", JsonObject{{"width_m", metadata.at("world_width_m")},
                             {"depth_m", metadata.at("world_depth_m")},
                             {"terrain_spacing_m", spacing}}},
        {"terrain_float32_sha256", field(source.at("provenance"), "terrain_float32_sha256_unverified")},
    };
    for (std::string_view collection : bundle::COLLECTIONS) runtime.set(collection, contracts::JsonArray{});
    const Json rebuilt_document(std::move(runtime));

    // The source contract on the rebuilt runtime scenery comes after every item is rebuilt:
    // its faults wait, the schema's first, then the entities', while the rebuilding goes on.
    std::optional<contracts::CompilerError> schema_refusal =
        schema_fault(rebuilt_document, "source-v1.schema.json#runtime", "runtime scenery");
    std::optional<contracts::CompilerError> entity_refusal;
    bundle::EntityChecks entities(metadata, true);
    std::unordered_set<std::string> regions;  // the compiled ids of the region collections
    const Json& assets = document.at("assets");
    for (std::size_t c = 0; c < bundle::COLLECTIONS.size(); ++c) {
        const std::string_view collection = bundle::COLLECTIONS[c];
        const contracts::SchemaValidator& definition =
            contracts::validator("source-v1.schema.json#runtime/properties/" + std::string(collection) + "/items");
        items.each(c, [&](const Json& item, std::size_t index) {
            const Json rebuilt = rebuilt_item(item, reversal, assets, all_ids);
            if (c == 0 || c == 1) regions.insert(item.at("id").as_string());
            if (!schema_refusal) {
                if (std::optional<contracts::SchemaError> error = definition.first_error(rebuilt))
                    schema_refusal = item_schema_error(std::move(*error), "runtime scenery", collection, index);
            }
            if (schema_refusal || entity_refusal) return;
            try {
                entities.add(c, rebuilt);
            } catch (const contracts::CompilerError& error) {
                entity_refusal = error;
            }
        });
    }
    if (schema_refusal) throw *schema_refusal;
    entities.check_world(rebuilt_document.at("world"));
    if (entity_refusal) throw *entity_refusal;
    entities.finish();

    const std::string external_prefix = scenery::namespaced(reversal.space(), "external-region", "");
    items.each(IMPORTED_VEGETATION, [&](const Json& item, std::size_t index) {
        check_imported_item(item, index, reversal, regions, external_prefix, all_ids);
    });

    contracts::validate_schema(rebuilt_catalog(document, reversal.space()), "source-v1.schema.json#catalog",
                               "scenery catalogue");
}

}  // namespace veldrane::validation
