// The source scenery contract: the runtime scenery and the imported vegetation must sit on
// their own terrain, with unique entity ids and references that resolve in the document.
#include "bundle/scenery.hpp"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "contracts/error.hpp"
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

// Every entity id with the index of its collection: one map answers "seen before",
// "is a road" and "is a region". Keys view strings owned by the scenery document.
using EntityIndex = std::unordered_map<std::string_view, std::size_t>;

// False both for an unknown id and for one that belongs to some other collection, such as a road.
bool is_region(const EntityIndex& index, std::string_view id) {
    const auto found = index.find(id);
    return found != index.end() && (found->second == PLACE_REGIONS || found->second == LAND_USE_REGIONS);
}

// On the terrain means bounds included and no tolerance.
class TerrainBounds {
public:
    explicit TerrainBounds(const Json& metadata)
        : width_(metadata["world_width_m"].as_number()), depth_(metadata["world_depth_m"].as_number()) {}

    // With a width of 1000, x = 0 and x = 1000 pass while x = 1000.001 throws. NaN and infinities
    // are refused too.
    void check(const Json& x, const Json& z) const {
        const double xv = x.as_number();
        const double zv = z.as_number();
        const bool inside = std::isfinite(xv) && std::isfinite(zv) && 0 <= xv && xv <= width_ && 0 <= zv && zv <= depth_;
        require(inside, [&] {
            return "Scenery coordinate (" + contracts::number_text(x) + ", " + contracts::number_text(z) +
                   ") is outside source terrain";
        });
    }

private:
    double width_;
    double depth_;
};

// Null means the document has no such member, while an empty array gives a valid pointer. The
// result points into the scenery document and must not outlive it.
const JsonArray* collection(const Json& scenery, std::size_t index) {
    const Json* entities = scenery.find(COLLECTIONS[index]);
    return entities ? &entities->as_array() : nullptr;
}

// Counts the entities first so that the map can reserve its room once, then fills it and checks
// positions in the same pass. The returned keys need the scenery document alive and unchanged.
EntityIndex check_entities(const Json& scenery, const TerrainBounds& bounds) {
    std::size_t count = 0;
    for (std::size_t c = 0; c < COLLECTIONS.size(); ++c)
        if (const JsonArray* entities = collection(scenery, c)) count += entities->size();
    EntityIndex index;
    index.reserve(count);
    for (std::size_t c = 0; c < COLLECTIONS.size(); ++c) {
        const JsonArray* entities = collection(scenery, c);
        if (!entities) continue;
        for (const Json& entity : *entities) {
            const std::string& id = entity["id"].as_string();
            // Ids share one namespace across the collections: a prefab that repeats a road's id is
            // refused, because emplace does not replace the first entry.
            require(index.emplace(id, c).second, [&] { return "Duplicate scenery entity ID: " + id; });
            // An entity can carry a list of points, a single x_m and z_m position, both or
            // neither; whatever is present is checked.
            if (const Json* points = entity.find("points"))
                for (const Json& point : points->as_array()) bounds.check(point[0], point[1]);
            if (const Json* x = entity.find("x_m")) bounds.check(*x, entity["z_m"]);
        }
    }
    return index;
}

// Needs the finished index, so a reference resolves wherever its target stands in the document. A
// missing or null reference is accepted as none.
void check_references(const Json& scenery, const EntityIndex& index) {
    if (const JsonArray* prefabs = collection(scenery, PREFAB_INSTANCES)) {
        for (const Json& prefab : *prefabs) {
            const Json* road = prefab.find("frontage_road_id");
            if (!road || road->is_null()) continue;
            const auto found = index.find(road->as_string());
            // Existing is not enough: an id that names a region or another prefab is as dangling
            // here as an unknown one.
            require(found != index.end() && found->second == ROADS,
                    [&] { return "Dangling frontage_road_id: " + road->as_string(); });
        }
    }
    if (const JsonArray* instances = collection(scenery, VEGETATION_INSTANCES)) {
        for (const Json& instance : *instances) {
            const Json* region = instance.find("source_region_id");
            if (!region || region->is_null()) continue;
            require(is_region(index, region->as_string()),
                    [&] { return "Dangling native source_region_id: " + region->as_string(); });
        }
    }
}

}  // namespace

// The schema check comes first because the later steps read members and convert types without
// testing them. Metadata must already have been validated, as its sizes become the bounds.
std::vector<std::string> validate_scenery(const Json& scenery, const Json& metadata, const Json* vegetation) {
    contracts::validate_schema(scenery, "source-v1.schema.json#runtime", "runtime scenery");

    const Json& world = scenery["world"];
    static constexpr std::pair<std::string_view, std::string_view> WORLD_MEMBERS[] = {
        {"width_m", "world_width_m"}, {"depth_m", "world_depth_m"}, {"terrain_spacing_m", "terrain_spacing_m"}};
    for (const auto& member : WORLD_MEMBERS) {
        const std::string_view target = member.first;
        // Compared by value and without tolerance, so a spacing of 2 equals 2.0 but not 2.0000001.
        require(world[target] == metadata[member.second],
                [&] { return "Scenery " + std::string(target) + " disagrees with terrain"; });
    }

    const TerrainBounds bounds(metadata);
    const EntityIndex index = check_entities(scenery, bounds);
    check_references(scenery, index);

    std::vector<std::string> warnings;
    // Only an undeclared document is absent: a declared member that holds null is refused
    // by the schema like any other wrong document.
    if (!vegetation) return warnings;

    contracts::validate_schema(*vegetation, "source-v1.schema.json#vegetation", "imported vegetation");
    const JsonArray& objects = (*vegetation)["objects"].as_array();
    // The declared count must equal the array's length; an empty array needs a count of 0.
    require((*vegetation)["generated_object_count"] == Json(static_cast<unsigned long>(objects.size())),
            "Imported vegetation count disagrees with objects");
    // Holds distinct ids as views into the vegetation document: objects naming unknown regions
    // "a", "a" and "b" count as 2.
    std::unordered_set<std::string_view> external_regions;
    for (const Json& object : objects) {
        bounds.check(object["x_m"], object["z_m"]);
        const Json& region = object["source_region_id"];
        // An unresolved region is only noted here, whereas check_references throws for the
        // scenery's own instances. A null region is skipped.
        if (region.is_string() && !is_region(index, region.as_string())) external_regions.insert(region.as_string());
    }
    if (!external_regions.empty())
        warnings.push_back(std::to_string(external_regions.size()) +
                           " imported vegetation region references refer to external source regions");
    return warnings;
}

}  // namespace veldrane::bundle
