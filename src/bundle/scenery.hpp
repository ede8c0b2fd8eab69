// The source scenery contract: runtime scenery and imported vegetation held to the
// terrain they belong to.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "contracts/error.hpp"
#include "contracts/json.hpp"

namespace veldrane::bundle {

// The six scenery collections, in the order of every pass over scenery.
inline constexpr std::array<std::string_view, 6> COLLECTIONS = {
    "place_regions", "land_use_regions", "roads", "hedgerows", "prefab_instances", "vegetation_instances"};

// Returns the warnings (none, or the one about external regions). vegetation is a null
// pointer when the bundle declares no imported vegetation.
std::vector<std::string> validate_scenery(const contracts::Json& scenery, const contracts::Json& metadata,
                                          const contracts::Json* vegetation);

// The rules validate_scenery applies after the schema, for a caller that has its runtime
// scenery an entity at a time: the world's size, then each entity in collection order (a new
// id, positions on the terrain), then the references of prefabs and vegetation instances,
// which `finish` reports. Entities must have passed the runtime schema.
class EntityChecks {
public:
    // metadata: accepted by validate_metadata. keep_ids: whether the ids are copied, for
    // entities that do not outlive their add(); otherwise they are viewed.
    EntityChecks(const contracts::Json& metadata, bool keep_ids);
    ~EntityChecks();
    EntityChecks(const EntityChecks&) = delete;
    EntityChecks& operator=(const EntityChecks&) = delete;

    // "Scenery {target} disagrees with terrain".
    void check_world(const contracts::Json& world) const;
    // collection: an index into COLLECTIONS. Raises the entity's first fault; a dangling
    // reference is kept for finish(). References are resolved against the entities added
    // so far, which holds the contract's answer since roads and regions come first.
    void add(std::size_t collection, const contracts::Json& entity);
    // Raises the first dangling reference.
    void finish() const;

    // The coordinate check of imported vegetation objects.
    void check_position(const contracts::Json& x, const contracts::Json& z) const;
    bool is_region(std::string_view id) const;
    void reserve(std::size_t entities) { index_.reserve(entities); }

private:
    std::string_view kept(const std::string& id);

    double width_;
    double depth_;
    const contracts::Json& metadata_;
    bool keep_ids_;
    // Every entity id with the index of its collection: one map answers "seen before",
    // "is a road" and "is a region".
    std::unordered_map<std::string_view, std::size_t> index_;
    std::vector<std::unique_ptr<char[]>> id_blocks_;  // the kept ids' text, in blocks that stay put
    std::size_t block_used_ = 0;
    std::size_t block_left_ = 0;
    std::optional<contracts::CompilerError> dangling_;
};

}  // namespace veldrane::bundle
