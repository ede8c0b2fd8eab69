// Scenery compilation: copy every item, put its identifiers into the source's namespace,
// shift its positions by the patch origin and give placed objects the terrain's height.
#include "scenery/compile_scenery.hpp"

#include <map>
#include <unordered_set>

#include "bundle/scenery.hpp"
#include "geometry/sampling.hpp"

namespace veldrane::scenery {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;
using contracts::json_add;

namespace {

// What every item needs: the namespace, where the source lies and the terrain it samples.
struct Frame {
    // These are views and references, not copies. SceneryCompiler::item builds a Frame for one
    // call, so they need to last only that long.
    std::string_view ns;
    const Json& origin_x;
    const Json& origin_z;
    const contracts::Grid& heights;
    double spacing;

    // Sets x_m and z_m shifted, and terrain_y_m sampled at the local, unshifted position.
    void place(JsonObject& item, const Json& x, const Json& z) const {
        // The grid covers the patch in its own coordinates, so the height is taken before the
        // shift: with origin 1000, an x of 12 samples at 12 and is written as 1012.
        const double y = geometry::sample_height(heights, spacing, x.as_number(), z.as_number());
        // Both sums are made before the first write to item, so neither can pick up an already
        // shifted value.
        Json shifted_x = json_add(x, origin_x);
        Json shifted_z = json_add(z, origin_z);
        item.set("x_m", std::move(shifted_x));
        item.set("z_m", std::move(shifted_z));
        item.set("terrain_y_m", y);
    }
};

// Values are read from source and written to the copy, so members not handled here pass through
// unchanged.
Json move(const Frame& frame, const Json& source) {
    Json copy = source;
    JsonObject& item = copy.as_object();
    // This refers to the source's id, so it still holds the original once the copy's id is
    // replaced.
    const std::string& id = source.at("id").as_string();
    item.set("id", entity_id(frame.ns, id));
    item.set("source_entity_id", id);
    // Each point is rebuilt from its first two numbers. Points get the shift but no terrain
    // height.
    if (const Json* points = source.find("points")) {
        JsonArray shifted;
        shifted.reserve(points->as_array().size());
        for (const Json& point : points->as_array())
            shifted.push_back(JsonArray{json_add(point[0], frame.origin_x), json_add(point[1], frame.origin_z)});
        item.set("points", std::move(shifted));
    }
    // An item with x_m must have z_m too; one without x_m gets no terrain_y_m.
    if (const Json* x = source.find("x_m")) frame.place(item, *x, source.at("z_m"));
    if (const Json* asset = source.find("asset_id")) item.set("asset_id", asset_id(frame.ns, asset->as_string()));
    // An absent or null reference stays as it is, so "no road" never turns into an identifier.
    for (std::string_view reference : {"frontage_road_id", "source_region_id"}) {
        const Json* value = source.find(reference);
        if (value != nullptr && !value->is_null()) item.set(reference, entity_id(frame.ns, value->as_string()));
    }
    return copy;
}

// The id comes from the position in the objects list, such as "ns:imported-vegetation:3", so
// reordering that list changes the ids.
Json imported_item(const Frame& frame, const Json& object, std::size_t index,
                   const std::unordered_set<std::string>& regions) {
    Json copy = object;
    JsonObject& item = copy.as_object();
    item.set("id", namespaced(frame.ns, "imported-vegetation", std::to_string(index)));
    frame.place(item, object.at("x_m"), object.at("z_m"));
    const std::string& region = object.at("source_region_id").as_string();
    // The set holds source ids, so the test must use the region as the source wrote it, before
    // namespacing.
    const bool inside = regions.contains(region);
    item.set("source_region_scope", inside ? "world" : "external");
    // A known region gets the same entity form that move gives the region's own id, so the
    // reference matches it. Any other takes a separate form that cannot be mistaken for an entity
    // of this document.
    item.set("source_region_id",
             inside ? entity_id(frame.ns, region) : namespaced(frame.ns, "external-region", region));
    item.set("model_reference_id", namespaced(frame.ns, "species", object.at("model_or_species").as_string()));
    return copy;
}

// source_items returns a reference, so the empty list must outlive the call.
const JsonArray no_items;

// ITEM_LISTS names serve both to look up the source collections and to fill the document, and the
// imported list must sit just past the collections. A change to either array that breaks this
// stops the build.
static_assert([] {
    for (std::size_t i = 0; i < bundle::COLLECTIONS.size(); ++i)
        if (ITEM_LISTS[i] != bundle::COLLECTIONS[i]) return false;
    return ITEM_LISTS.size() == bundle::COLLECTIONS.size() + 1 && ITEM_LISTS[IMPORTED_VEGETATION] == "imported_vegetation";
}());

}  // namespace

std::string namespaced(std::string_view ns, std::string_view form, std::string_view identifier) {
    std::string result;
    // The 2 is for the colons: "ns", "asset" and "oak" need 2 + 5 + 3 + 2 = 12 characters.
    result.reserve(ns.size() + form.size() + identifier.size() + 2);
    result.append(ns).append(":").append(form).append(":").append(identifier);
    return result;
}

std::string entity_id(std::string_view ns, std::string_view identifier) {
    return namespaced(ns, "entity", identifier);
}

std::string asset_id(std::string_view ns, std::string_view identifier) {
    return namespaced(ns, "asset", identifier);
}

SceneryCompiler::SceneryCompiler(const bundle::Bundle& bundle, const Json& origin, std::string_view patch_id)
    : bundle_(bundle),
      origin_x_(origin[0]),
      origin_z_(origin[1]),
      spacing_(bundle.metadata->at("terrain_spacing_m").as_number()),
      warnings_(bundle.warnings) {
    const Json& runtime = *bundle.scenery;
    // Both kinds of region share one set, which imported_item later uses to tell inside regions
    // from external ones.
    for (std::string_view collection : {"place_regions", "land_use_regions"})
        for (const Json& region : runtime.at(collection).as_array()) regions_.insert(region.at("id").as_string());

    // The members in the order of the whole document, so that a schema check meets them in it.
    JsonObject document{
        {"format", "terrain-world-scenery"},
        {"schema_version", 1},
        {"coordinate_system", COORDINATES},
        {"source_id", bundle.identifier},
        {"patch_id", patch_id},
    };
    for (std::string_view list : ITEM_LISTS) document.set(list, JsonArray{});
    if (bundle.vegetation)
        document.set("imported_vegetation_provenance",
                     JsonObject{{"project_id", bundle.vegetation->at("project_id")},
                                {"project_name", bundle.vegetation->at("project_name")}});

    // Catalogue definitions first, then the identifiers instances use; std::string orders by
    // unsigned bytes, which for UTF-8 is code-point order.
    std::map<std::string, const Json*> table;
    // emplace keeps an existing entry, so the definitions must go in first; otherwise a catalogued
    // asset would keep the null pointer of an instance and count as unresolved.
    if (bundle.catalog)
        for (const auto& [key, definition] : bundle.catalog->at("assets").as_object()) table.emplace(key, &definition);
    // With "oak" in the catalogue and instances using "oak", "elm" and "elm", the table ends with
    // oak defined and one null entry for elm, hence a single warning.
    for (std::string_view collection : {"prefab_instances", "vegetation_instances"})
        for (const Json& instance : runtime.at(collection).as_array())
            table.emplace(instance.at("asset_id").as_string(), nullptr);

    JsonObject assets;
    assets.reserve(table.size());
    for (const auto& [identifier, definition] : table) {
        const bool resolved = definition != nullptr;
        // The table's keys are distinct and get the same prefix, so no key can repeat here.
        assets.append_unchecked(
            asset_id(bundle.identifier, identifier),
            JsonObject{{"source_asset_id", identifier},
                       {"namespace", bundle.identifier},
                       {"category", resolved ? definition->at("category") : Json()},
                       {"resource", resolved ? definition->at("resource") : Json()},
                       {"resolution", resolved ? "external-reference" : "unresolved"}});
        if (!resolved) warnings_.push_back("Unresolved asset reference: " + identifier);
    }
    document.set("assets", std::move(assets));
    document.set("category_defaults", bundle.catalog ? bundle.catalog->at("category_defaults") : Json(JsonObject{}));
    skeleton_ = std::move(document);
}

const JsonArray& SceneryCompiler::source_items(std::size_t list) const {
    // Imported vegetation comes from its own optional document; without one the list has size 0.
    if (list == IMPORTED_VEGETATION) return bundle_.vegetation ? bundle_.vegetation->at("objects").as_array() : no_items;
    return bundle_.scenery->at(ITEM_LISTS.at(list)).as_array();
}

std::size_t SceneryCompiler::size(std::size_t list) const { return source_items(list).size(); }

Json SceneryCompiler::item(std::size_t list, std::size_t index) const {
    const Frame frame{bundle_.identifier, origin_x_, origin_z_, *bundle_.heights, spacing_};
    const Json& source = source_items(list).at(index);
    // Only imported items need the index, since the others carry their own id.
    return list == IMPORTED_VEGETATION ? imported_item(frame, source, index, regions_) : move(frame, source);
}

CompiledScenery compile_scenery(const bundle::Bundle& bundle, const Json& origin, std::string_view patch_id) {
    SceneryCompiler compiler(bundle, origin, patch_id);
    for (std::size_t list = 0; list < ITEM_LISTS.size(); ++list) {
        JsonArray items;
        items.reserve(compiler.size(list));
        for (std::size_t i = 0; i < compiler.size(list); ++i) items.push_back(compiler.item(list, i));
        compiler.skeleton().as_object().set(ITEM_LISTS[list], std::move(items));
    }
    // The skeleton is moved out only after every list is filled. The warnings were complete once
    // the constructor ended, as item adds none.
    return {std::move(compiler.skeleton()), compiler.warnings()};
}

}  // namespace veldrane::scenery
