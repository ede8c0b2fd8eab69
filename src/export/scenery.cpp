// A compiled scenery document turned into records. The document passed validation, so every
// member read here is there with its type; optional numbers are taken only where the source
// wrote numbers. Its text is valid JSON (the strict reader accepted these very bytes), so
// the collections are found by a scan of its structure and each item is decoded on its own:
// what is held is the text, the records and one item's tree. Text in UTF-16 or UTF-32, which
// the strict reader also accepts, is decoded whole instead.
#include "export/scenery.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "contracts/interrupt.hpp"
#include "contracts/json.hpp"
#include "contracts/json_reader.hpp"

namespace veldrane::exporter {

using contracts::Json;

namespace {

std::optional<double> number_member(const Json& item, std::string_view key) {
    const Json* value = item.find(key);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    return value->as_number();
}

std::string text_member(const Json& item, std::string_view key) {
    const Json* value = item.find(key);
    return value != nullptr && value->is_string() ? value->as_string() : std::string();
}

ItemIds ids_of(const Json& item, const std::string& source_id) {
    return {item.at("id").as_string(), source_id, text_member(item, "source_entity_id")};
}

std::vector<Point> points_of(const Json& item) {
    std::vector<Point> points;
    const Json* list = item.find("points");
    if (list == nullptr) return points;
    points.reserve(list->as_array().size());
    for (const Json& pair : list->as_array()) points.push_back({pair[0].as_number(), pair[1].as_number()});
    return points;
}

// The collections in the order the exports show them; the regions come first, and the
// placed items in the order of their kinds.
enum Collection : std::size_t {
    PLACE_REGIONS,
    LAND_USE_REGIONS,
    ROADS,
    HEDGEROWS,
    PREFAB_INSTANCES,
    VEGETATION_INSTANCES,
    IMPORTED_VEGETATION,
    COLLECTIONS
};
constexpr std::array<std::string_view, COLLECTIONS> COLLECTION_NAMES = {
    "place_regions", "land_use_regions", "roads", "hedgerows", "prefab_instances", "vegetation_instances",
    "imported_vegetation"};

void add_item(Scenery& scenery, Collection collection, const Json& item, const std::string& source_id) {
    switch (collection) {
        case PLACE_REGIONS:
        case LAND_USE_REGIONS:
        {
            const Json* land_use_kind = item.find("kind");
            scenery.regions.push_back({collection == PLACE_REGIONS ? RegionKind::place : RegionKind::land_use,
                                       ids_of(item, source_id), points_of(item),
                                       land_use_kind != nullptr && land_use_kind->is_string()
                                           ? std::optional<std::string>(land_use_kind->as_string())
                                           : std::nullopt});
            return;
        }
        case ROADS:
        case HEDGEROWS:
            scenery.lines.push_back({collection == ROADS ? LineKind::road : LineKind::hedgerow, ids_of(item, source_id),
                                     points_of(item), number_member(item, "width_m")});
            return;
        default: break;
    }
    if (item.find("x_m") == nullptr) return;
    TextPool& texts = scenery.texts;
    PlacedItem placed;
    placed.kind = collection == PREFAB_INSTANCES       ? PlacedKind::prefab
                  : collection == VEGETATION_INSTANCES ? PlacedKind::vegetation
                                                       : PlacedKind::imported_vegetation;
    placed.source = static_cast<std::uint32_t>(scenery.sources.size() - 1);
    placed.id = texts.keep(item.at("id").as_string());
    if (const Json* entity = item.find("source_entity_id"); entity != nullptr && entity->is_string())
        placed.source_entity_id = texts.keep(entity->as_string());
    if (const Json* asset = item.find("asset_id"); asset != nullptr && asset->is_string())
        placed.asset_id = texts.keep_shared(asset->as_string());
    if (const Json* model = item.find("model_reference_id"); model != nullptr && model->is_string())
        placed.model_reference_id = texts.keep_shared(model->as_string());
    placed.x_m = item.at("x_m").as_number();
    placed.z_m = item.at("z_m").as_number();
    placed.terrain_y_m = item.at("terrain_y_m").as_number();
    placed.rotation_deg = number_member(item, "rotation_deg");
    placed.scale = number_member(item, "scale");
    scenery.placed.push_back(placed);
}

// A scan of JSON text that validation has accepted: positions of values, no checks beyond
// staying inside the text.
class Structure {
public:
    explicit Structure(std::string_view text) : text_(text) {}

    std::size_t skip_space(std::size_t at) const {
        while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t' || text_[at] == '\n' || text_[at] == '\r'))
            ++at;
        return at;
    }
    // The end of the value that starts at `at`.
    std::size_t skip_value(std::size_t at) const {
        std::size_t depth = 0;
        do {
            at = skip_space(at);
            const char c = at_char(at);
            if (c == '"') {
                at = skip_string(at);
            } else if (c == '{' || c == '[') {
                ++depth;
                ++at;
            } else if (c == '}' || c == ']') {
                --depth;
                ++at;
            } else if (c == ',' || c == ':') {
                ++at;
            } else {
                while (at < text_.size() && std::string_view(",:]} \t\n\r").find(text_[at]) == std::string_view::npos) ++at;
            }
        } while (depth > 0);
        return at;
    }
    // Calls visit(begin, end) for the members of the object or elements of the array at
    // `at`: for an object, `key` receives the key's text before each value.
    void each(std::size_t at, const std::function<void(std::string_view key, std::string_view value)>& visit) const {
        at = skip_space(at);
        const bool object = at_char(at) == '{';
        at = skip_space(at + 1);
        if (at_char(at) == (object ? '}' : ']')) return;
        while (true) {
            std::string_view key;
            if (object) {
                const std::size_t end = skip_string(at);
                key = text_.substr(at, end - at);
                at = skip_space(end);
                if (at_char(at) != ':') broken();
                at = skip_space(at + 1);
            }
            const std::size_t end = skip_value(at);
            visit(key, text_.substr(at, end - at));
            at = skip_space(end);
            if (at_char(at) != ',') return;
            at = skip_space(at + 1);
        }
    }

private:
    char at_char(std::size_t at) const {
        if (at >= text_.size()) broken();
        return text_[at];
    }
    std::size_t skip_string(std::size_t at) const {
        if (at_char(at) != '"') broken();
        for (++at; at_char(at) != '"'; ++at)
            if (text_[at] == '\\') ++at;
        return at + 1;
    }
    [[noreturn]] static void broken() { throw std::logic_error("scenery text is not the JSON validation accepted"); }

    std::string_view text_;
};

}  // namespace

std::string_view TextPool::keep(std::string_view text) {
    if (text.empty()) return {};
    if (blocks_.empty() || text.size() > capacity_ - used_) {
        capacity_ = std::max(BLOCK_BYTES, text.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(capacity_));
        used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    return {at, text.size()};
}

void PlacedItems::push_back(const PlacedItem& item) {
    if (size_ % CHUNK_ITEMS == 0) chunks_.push_back(std::make_unique<PlacedItem[]>(CHUNK_ITEMS));
    chunks_.back()[size_ % CHUNK_ITEMS] = item;
    ++size_;
}

std::string_view TextPool::keep_shared(std::string_view text) {
    if (const auto found = shared_.find(text); found != shared_.end()) return *found;
    const std::string_view kept = keep(text);
    shared_.insert(kept);
    return kept;
}

const char* kind_name(PlacedKind kind) {
    switch (kind) {
        case PlacedKind::prefab: return "prefab";
        case PlacedKind::vegetation: return "vegetation";
        case PlacedKind::imported_vegetation: return "imported-vegetation";
    }
    return "";
}

const char* kind_name(LineKind kind) { return kind == LineKind::road ? "road" : "hedgerow"; }

const char* kind_name(RegionKind kind) { return kind == RegionKind::place ? "place" : "land-use"; }

void add_source_scenery(Scenery& scenery, std::string_view document, std::string_view label) {
    if (document.find('\0') != std::string_view::npos) {  // UTF-16 or UTF-32
        const Json whole = contracts::decode_json(document, label);
        const std::string& source_id = whole.at("source_id").as_string();
        scenery.sources.push_back(source_id);
        for (std::size_t c = 0; c < COLLECTIONS; ++c)
            for (const Json& item : whole.at(COLLECTION_NAMES[c]).as_array())
                add_item(scenery, static_cast<Collection>(c), item, source_id);
        return;
    }
    const Structure structure(document);
    std::array<std::string_view, COLLECTIONS> collections;
    std::string source_id;
    structure.each(0, [&](std::string_view key_text, std::string_view value) {
        const std::string key = contracts::decode_json(key_text, label).as_string();
        if (key == "source_id") source_id = contracts::decode_json(value, label).as_string();
        for (std::size_t c = 0; c < COLLECTIONS; ++c)
            if (key == COLLECTION_NAMES[c]) collections[c] = value;
    });
    scenery.sources.push_back(source_id);
    std::size_t seen = 0;
    for (std::size_t c = 0; c < COLLECTIONS; ++c) {
        const Structure items(collections[c]);
        items.each(0, [&](std::string_view, std::string_view item) {
            if (++seen % 4096 == 0) contracts::check_interrupt();
            add_item(scenery, static_cast<Collection>(c), contracts::decode_json(item, label), source_id);
        });
    }
}

}  // namespace veldrane::exporter
