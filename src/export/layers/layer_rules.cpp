// Layer names are unique: a kind whose file-safe name is taken (by a fixed layer or an earlier
// kind, "Wood land" after "wood-land") gets the first free "-2", "-3", ... suffix.
#include "export/layers/layer_rules.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace veldrane::exporter {

namespace {

// Keeps one entry per source and skips an empty id. The order here is that of first use;
// order_sources replaces it at the end.
void add_source(Layer& layer, const std::string& source_id) {
    if (source_id.empty()) return;
    if (std::find(layer.source_ids.begin(), layer.source_ids.end(), source_id) == layer.source_ids.end())
        layer.source_ids.push_back(source_id);
}

// A missing, infinite, NaN, zero or negative width gives the fallback, so a road of width -2 is
// drawn 4 m wide.
double ribbon_width(const std::optional<double>& width_m, double fallback_m) {
    return width_m && std::isfinite(*width_m) && *width_m > 0.0 ? *width_m : fallback_m;
}

// Doesn't reserve the name it returns; the caller must add it to `taken`. A land-use kind "road"
// becomes "road-2", or "road-3" if that is taken as well.
std::string unique_name(const std::string& wanted, const std::set<std::string>& taken) {
    if (!taken.contains(wanted)) return wanted;
    for (int suffix = 2;; ++suffix) {
        std::string name = wanted + "-" + std::to_string(suffix);
        if (!taken.contains(name)) return name;
    }
}

// Sources in layout order, so that the layers list them in that order whatever order their
// items came in.
void order_sources(Layer& layer, const std::vector<std::string>& layout_order) {
    // Walking the layout's list, not the layer's, gives the order. A source that the layout
    // doesn't list is dropped.
    std::vector<std::string> ordered;
    for (const std::string& source : layout_order)
        if (std::find(layer.source_ids.begin(), layer.source_ids.end(), source) != layer.source_ids.end())
            ordered.push_back(source);
    layer.source_ids = std::move(ordered);
}

}  // namespace

// A gap is remembered and written out as '-' only before the next kept character, so " Wood
// land!" gives "wood-land" and the trailing '!' leaves nothing.
std::string file_safe_name(std::string_view kind) {
    std::string name;
    bool gap = false;
    for (const char c : kind) {
        // Plain ASCII ranges, so the result doesn't depend on the locale and the bytes of a UTF-8
        // letter count as a gap.
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit) {
            gap = true;
            continue;
        }
        if (gap && !name.empty()) name += '-';
        gap = false;
        name += letter && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return name.empty() ? "kind" : name;
}

std::vector<Layer> world_layers(const World& world) {
    Layer road{"road", LayerRole::road, std::nullopt, "roads", {}, {}, {}, {}};
    Layer water{"water", LayerRole::water, std::nullopt, "water_regions", {}, {}, {}, {}};
    Layer hedgerow{"hedgerow", LayerRole::hedgerow, std::nullopt, "hedgerows", {}, {}, {}, {}};
    Layer settlement{"settlement", LayerRole::settlement, std::nullopt, "place_regions", {}, {}, {}, {}};
    Layer base{"base", LayerRole::base, std::nullopt, "", {}, {}, {}, {}};

    // Taken by reference because the layer keeps the address of line.points; a copy would leave it
    // dangling.
    for (const SceneryLine& line : world.scenery.lines) {
        Layer& layer = line.kind == LineKind::road ? road : hedgerow;
        const double fallback = line.kind == LineKind::road ? DEFAULT_ROAD_WIDTH_M : DEFAULT_HEDGEROW_WIDTH_M;
        layer.lines.push_back({&line.points, ribbon_width(line.width_m, fallback)});
        layer.item_ids.push_back(line.ids.id);
        add_source(layer, line.ids.source_id);
    }
    // Water gets ids and sources but no outlines; its items are named by their patch in the grid.
    for (const WaterRegion& region : world.water) {
        water.item_ids.push_back(world.grid.patches()[region.patch].id);
        if (region.source_id) add_source(water, *region.source_id);
    }

    // Land-use layers in the order their kinds first appear: sources in layout order, each
    // source's regions in its document's order.
    std::vector<Layer> kinds;
    // Keyed by the kind as written, with a missing kind as a key of its own. "Wood land" and
    // "wood-land" therefore stay two layers, though their safe names clash.
    std::map<std::optional<std::string>, std::size_t> kind_index;
    std::set<std::string> taken{road.name, water.name, hedgerow.name, settlement.name, base.name};
    for (const SceneryRegion& region : world.scenery.regions) {
        if (region.kind == RegionKind::place) {
            settlement.outlines.push_back(&region.outline);
            settlement.item_ids.push_back(region.ids.id);
            add_source(settlement, region.ids.source_id);
            continue;
        }
        // kinds.size() is the index the new layer will get if the kind is new; for a known kind
        // the stored index stays. Indices are kept because references into `kinds` would break
        // when it grows.
        auto [found, added] = kind_index.try_emplace(region.land_use_kind, kinds.size());
        if (added) {
            const std::string wanted =
                region.land_use_kind ? file_safe_name(*region.land_use_kind) : std::string(UNCLASSIFIED_KIND);
            Layer layer{unique_name(wanted, taken), LayerRole::land_use, region.land_use_kind, "land_use_regions",
                        {}, {}, {}, {}};
            taken.insert(layer.name);
            kinds.push_back(std::move(layer));
        }
        Layer& layer = kinds[found->second];
        layer.outlines.push_back(&region.outline);
        layer.item_ids.push_back(region.ids.id);
        add_source(layer, region.ids.source_id);
    }

    std::vector<Layer> layers;
    layers.push_back(std::move(road));
    layers.push_back(std::move(water));
    layers.push_back(std::move(hedgerow));
    layers.push_back(std::move(settlement));
    for (Layer& layer : kinds) layers.push_back(std::move(layer));
    layers.push_back(std::move(base));
    // Done last, when the layers have their full set of sources.
    for (Layer& layer : layers) order_sources(layer, world.scenery.sources);
    return layers;
}

}  // namespace veldrane::exporter
