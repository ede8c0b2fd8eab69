// The source scenery contract: runtime scenery and imported vegetation held to the
// terrain they belong to.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/json.hpp"

namespace veldrane::bundle {

// The six scenery collections, in the order of every pass over scenery.
inline constexpr std::array<std::string_view, 6> COLLECTIONS = {
    "place_regions", "land_use_regions", "roads", "hedgerows", "prefab_instances", "vegetation_instances"};

// Returns the warnings (none, or the one about external regions). vegetation is a null
// pointer when the bundle declares no imported vegetation.
std::vector<std::string> validate_scenery(const contracts::Json& scenery, const contracts::Json& metadata,
                                          const contracts::Json* vegetation);

}  // namespace veldrane::bundle
