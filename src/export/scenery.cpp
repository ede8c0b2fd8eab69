// A compiled scenery document turned into records. The document passed validation, so
// every member read here is there with its type; optional numbers are taken only where the
// source wrote numbers.
#include "export/scenery.hpp"

#include <string_view>

namespace veldrane::exporter {

using contracts::Json;

namespace {

// Flattens one source's scenery document into the record lists of a shared Scenery.
// add_source_scenery walks the document's arrays and passes each to add_regions, add_lines or
// add_placed, which build records through the small member readers above them. Records are only
// ever appended, so calling it once per source, in layout order, fixes the order of the result.
// Optional members that are absent or of another type become an empty optional or an empty text
// instead of an error.
std::optional<double> number_member(const Json& item, std::string_view key) {
    const Json* value = item.find(key);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    return value->as_number();
}

// An absent member, one of another type and an empty string all give the same empty text, so
// callers cannot tell them apart.
std::string text_member(const Json& item, std::string_view key) {
    const Json* value = item.find(key);
    return value != nullptr && value->is_string() ? value->as_string() : std::string();
}

ItemIds ids_of(const Json& item, const std::string& source_id) {
    return {item.at("id").as_string(), source_id, text_member(item, "source_entity_id")};
}

// Each pair is [x, z]: [12.5, 40] becomes x_m 12.5 and z_m 40. An item without a points member
// gives an empty list.
std::vector<Point> points_of(const Json& item) {
    std::vector<Point> points;
    const Json* list = item.find("points");
    if (list == nullptr) return points;
    points.reserve(list->as_array().size());
    for (const Json& pair : list->as_array()) points.push_back({pair[0].as_number(), pair[1].as_number()});
    return points;
}

void add_placed(Scenery& scenery, const Json& items, PlacedKind kind, const std::string& source_id) {
    for (const Json& item : items.as_array()) {
        // An item without x_m has no position and is left out, so placed may hold fewer records
        // than the document has items. Once x_m is there, z_m and terrain_y_m are read as
        // required.
        if (item.find("x_m") == nullptr) continue;
        PlacedItem placed;
        placed.kind = kind;
        placed.ids = ids_of(item, source_id);
        // Both references are read for every kind; whichever the item lacks stays empty.
        placed.asset_id = text_member(item, "asset_id");
        placed.model_reference_id = text_member(item, "model_reference_id");
        placed.x_m = item.at("x_m").as_number();
        placed.z_m = item.at("z_m").as_number();
        placed.terrain_y_m = item.at("terrain_y_m").as_number();
        // Kept optional so that a missing rotation or scale stays distinct from a written 0.
        placed.rotation_deg = number_member(item, "rotation_deg");
        placed.scale = number_member(item, "scale");
        scenery.placed.push_back(std::move(placed));
    }
}

// The width is passed on as written, even zero or negative; ribbon_width_m is where such values
// are replaced and wide ones capped.
void add_lines(Scenery& scenery, const Json& items, LineKind kind, const std::string& source_id) {
    for (const Json& item : items.as_array())
        scenery.lines.push_back({kind, ids_of(item, source_id), points_of(item), number_member(item, "width_m")});
}

void add_regions(Scenery& scenery, const Json& items, RegionKind kind, const std::string& source_id) {
    for (const Json& item : items.as_array()) {
        // This is the item's own `kind` text, unrelated to the RegionKind parameter, and it is
        // looked up for place regions too.
        const Json* land_use_kind = item.find("kind");
        scenery.regions.push_back({kind, ids_of(item, source_id), points_of(item),
                                   land_use_kind != nullptr && land_use_kind->is_string()
                                       ? std::optional<std::string>(land_use_kind->as_string())
                                       : std::nullopt});
    }
}

}  // namespace

const char* kind_name(PlacedKind kind) {
    switch (kind) {
        case PlacedKind::prefab: return "prefab";
        case PlacedKind::vegetation: return "vegetation";
        case PlacedKind::imported_vegetation: return "imported-vegetation";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "";
}

// Whatever is not a road is named a hedgerow, so a further LineKind would need a case of its own
// here.
const char* kind_name(LineKind kind) { return kind == LineKind::road ? "road" : "hedgerow"; }

const char* kind_name(RegionKind kind) { return kind == RegionKind::place ? "place" : "land-use"; }

void add_source_scenery(Scenery& scenery, const Json& document) {
    // A reference into the document, which must therefore stay alive and unchanged until the last
    // call below.
    const std::string& source_id = document.at("source_id").as_string();
    scenery.sources.push_back(source_id);
    // The order of these calls sets the order within each list: roads come before hedgerows, and
    // prefabs before both kinds of vegetation.
    add_regions(scenery, document.at("place_regions"), RegionKind::place, source_id);
    add_regions(scenery, document.at("land_use_regions"), RegionKind::land_use, source_id);
    add_lines(scenery, document.at("roads"), LineKind::road, source_id);
    add_lines(scenery, document.at("hedgerows"), LineKind::hedgerow, source_id);
    add_placed(scenery, document.at("prefab_instances"), PlacedKind::prefab, source_id);
    add_placed(scenery, document.at("vegetation_instances"), PlacedKind::vegetation, source_id);
    add_placed(scenery, document.at("imported_vegetation"), PlacedKind::imported_vegetation, source_id);
}

}  // namespace veldrane::exporter
