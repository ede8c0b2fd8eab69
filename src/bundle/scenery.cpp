// The source scenery contract: the runtime scenery and the imported vegetation must sit on
// their own terrain, with unique entity ids and references that resolve in the document.
#include "bundle/scenery.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "contracts/number_text.hpp"
#include "contracts/schema_catalog.hpp"

namespace veldrane::bundle {

namespace {

using contracts::Json;
using contracts::JsonArray;
using contracts::require;

// Evaluated in the constant initialisers below, where a name missing from COLLECTIONS would reach
// the throw and stop the build.
constexpr std::size_t collection_index(std::string_view name) {
    for (std::size_t i = 0; i < COLLECTIONS.size(); ++i)
        if (COLLECTIONS[i] == name) return i;
    throw std::logic_error("not a scenery collection");
}

// These positions are the same numbers check_entities stores beside each id, so comparing them
// tells an entity's collection. They follow COLLECTIONS if it is reordered.
constexpr std::size_t PLACE_REGIONS = collection_index("place_regions");
constexpr std::size_t LAND_USE_REGIONS = collection_index("land_use_regions");
constexpr std::size_t ROADS = collection_index("roads");
constexpr std::size_t PREFAB_INSTANCES = collection_index("prefab_instances");
constexpr std::size_t VEGETATION_INSTANCES = collection_index("vegetation_instances");

constexpr std::size_t ID_BLOCK_BYTES = std::size_t{1} << 20;

// Null means the document has no such member, while an empty array gives a valid pointer. The
// result points into the scenery document and must not outlive it.
const JsonArray* collection(const Json& scenery, std::size_t index) {
    const Json* entities = scenery.find(COLLECTIONS[index]);
    return entities ? &entities->as_array() : nullptr;
}

}  // namespace

EntityChecks::EntityChecks(const Json& metadata, bool keep_ids)
    : width_(metadata["world_width_m"].as_number()),
      depth_(metadata["world_depth_m"].as_number()),
      metadata_(metadata),
      keep_ids_(keep_ids) {}

EntityChecks::~EntityChecks() = default;

void EntityChecks::check_world(const Json& world) const {
    static constexpr std::pair<std::string_view, std::string_view> WORLD_MEMBERS[] = {
        {"width_m", "world_width_m"}, {"depth_m", "world_depth_m"}, {"terrain_spacing_m", "terrain_spacing_m"}};
    for (const auto& member : WORLD_MEMBERS) {
        const std::string_view target = member.first;
        require(world[target] == metadata_[member.second],
                [&] { return "Scenery " + std::string(target) + " disagrees with terrain"; });
    }
}

// On the terrain means bounds included and no tolerance.
void EntityChecks::check_position(const Json& x, const Json& z) const {
    const double xv = x.as_number();
    const double zv = z.as_number();
    const bool inside = std::isfinite(xv) && std::isfinite(zv) && 0 <= xv && xv <= width_ && 0 <= zv && zv <= depth_;
    require(inside, [&] {
        return "Scenery coordinate (" + contracts::number_text(x) + ", " + contracts::number_text(z) +
               ") is outside source terrain";
    });
}

std::string_view EntityChecks::kept(const std::string& id) {
    if (!keep_ids_) return id;
    if (id.size() > block_left_) {
        block_left_ = std::max(ID_BLOCK_BYTES, id.size());
        id_blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_left_));
        block_used_ = 0;
    }
    char* at = id_blocks_.back().get() + block_used_;
    std::memcpy(at, id.data(), id.size());
    block_used_ += id.size();
    block_left_ -= id.size();
    return {at, id.size()};
}

void EntityChecks::add(std::size_t collection, const Json& entity) {
    const std::string& id = entity["id"].as_string();
    require(!index_.contains(id), [&] { return "Duplicate scenery entity ID: " + id; });
    index_.emplace(kept(id), collection);
    if (const Json* points = entity.find("points"))
        for (const Json& point : points->as_array()) check_position(point[0], point[1]);
    if (const Json* x = entity.find("x_m")) check_position(*x, entity["z_m"]);

    if (dangling_) return;
    if (collection == PREFAB_INSTANCES) {
        const Json* road = entity.find("frontage_road_id");
        if (!road || road->is_null()) return;
        const auto found = index_.find(road->as_string());
        if (found == index_.end() || found->second != ROADS)
            dangling_.emplace("Dangling frontage_road_id: " + road->as_string());
    } else if (collection == VEGETATION_INSTANCES) {
        const Json* region = entity.find("source_region_id");
        if (!region || region->is_null()) return;
        if (!is_region(region->as_string()))
            dangling_.emplace("Dangling native source_region_id: " + region->as_string());
    }
}

bool EntityChecks::is_region(std::string_view id) const {
    const auto found = index_.find(id);
    return found != index_.end() && (found->second == PLACE_REGIONS || found->second == LAND_USE_REGIONS);
}

void EntityChecks::finish() const {
    if (dangling_) throw *dangling_;
}

std::vector<std::string> validate_scenery(const Json& scenery, const Json& metadata, const Json* vegetation) {
    contracts::validate_schema(scenery, "source-v1.schema.json#runtime", "runtime scenery");

    EntityChecks checks(metadata, false);
    checks.check_world(scenery["world"]);
    std::size_t count = 0;
    for (std::size_t c = 0; c < COLLECTIONS.size(); ++c)
        if (const JsonArray* entities = collection(scenery, c)) count += entities->size();
    checks.reserve(count);
    for (std::size_t c = 0; c < COLLECTIONS.size(); ++c)
        if (const JsonArray* entities = collection(scenery, c))
            for (const Json& entity : *entities) checks.add(c, entity);
    checks.finish();

    std::vector<std::string> warnings;
    // Only an undeclared document is absent: a declared member that holds null is refused
    // by the schema like any other wrong document.
    if (!vegetation) return warnings;

    contracts::validate_schema(*vegetation, "source-v1.schema.json#vegetation", "imported vegetation");
    const JsonArray& objects = (*vegetation)["objects"].as_array();
    require((*vegetation)["generated_object_count"] == Json(static_cast<unsigned long>(objects.size())),
            "Imported vegetation count disagrees with objects");
    std::unordered_set<std::string_view> external_regions;
    for (const Json& object : objects) {
        checks.check_position(object["x_m"], object["z_m"]);
        const Json& region = object["source_region_id"];
        if (region.is_string() && !checks.is_region(region.as_string())) external_regions.insert(region.as_string());
    }
    if (!external_regions.empty())
        warnings.push_back(std::to_string(external_regions.size()) +
                           " imported vegetation region references refer to external source regions");
    return warnings;
}

}  // namespace veldrane::bundle
