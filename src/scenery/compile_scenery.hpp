// One source's scenery turned into a namespaced scenery document in world coordinates.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bundle/bundle.hpp"
#include "contracts/json.hpp"

namespace veldrane::scenery {

// The coordinate_system of the world descriptor and of every compiled scenery document.
inline constexpr std::string_view COORDINATES = "X east/right, terrain Y elevation, Z south/down; metres";

// "{ns}:{form}:{identifier}", the form of every identifier in a compiled scenery document.
std::string namespaced(std::string_view ns, std::string_view form, std::string_view identifier);
// "{ns}:entity:{identifier}" and "{ns}:asset:{identifier}".
std::string entity_id(std::string_view ns, std::string_view identifier);
std::string asset_id(std::string_view ns, std::string_view identifier);

struct CompiledScenery {
    contracts::Json document;           // schema_version 1: the caller puts the world's version
    std::vector<std::string> warnings;  // the bundle's own, then one per unresolved asset
};

// origin: the source patch's origin_m, [x, z]; shifted coordinates keep the number kinds
// (integer + integer stays integer). Elevations are sampled on the bundle's own grid at the
// unshifted local position. The bundle is left unchanged.
CompiledScenery compile_scenery(const bundle::Bundle& bundle, const contracts::Json& origin,
                                std::string_view patch_id);

}  // namespace veldrane::scenery
