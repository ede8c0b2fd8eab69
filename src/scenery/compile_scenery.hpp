// One source's scenery turned into a namespaced scenery document in world coordinates.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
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

// The lists of a compiled scenery document that hold one item per source item: the six
// collections, then the imported vegetation, in the order compile_scenery fills them.
inline constexpr std::array<std::string_view, 7> ITEM_LISTS = {
    "place_regions",    "land_use_regions",     "roads",              "hedgerows",
    "prefab_instances", "vegetation_instances", "imported_vegetation"};
inline constexpr std::size_t IMPORTED_VEGETATION = 6;

// One source's scenery compiled an item at a time, for a caller that writes each item as it
// is made instead of holding the whole document beside the source's: the document with its
// item lists empty, and any item on request, made anew from the source item each time.
// origin: the source patch's origin_m, [x, z]; shifted coordinates keep the number kinds
// (integer + integer stays integer). Elevations are sampled on the bundle's own grid at the
// unshifted local position. The bundle is only read; its documents and grid must outlive
// this object.
class SceneryCompiler {
public:
    SceneryCompiler(const bundle::Bundle& bundle, const contracts::Json& origin, std::string_view patch_id);

    // Every member of the document, the item lists present and empty; schema_version 1, for
    // the caller to put the world's version.
    contracts::Json& skeleton() { return skeleton_; }
    // The bundle's own warnings, then one per unresolved asset.
    const std::vector<std::string>& warnings() const { return warnings_; }

    // The number of items of ITEM_LISTS[list], and the compiled item `index` of it.
    std::size_t size(std::size_t list) const;
    contracts::Json item(std::size_t list, std::size_t index) const;

private:
    const contracts::JsonArray& source_items(std::size_t list) const;

    const bundle::Bundle& bundle_;
    contracts::Json origin_x_;
    contracts::Json origin_z_;
    double spacing_;
    std::unordered_set<std::string> regions_;  // ids of the place and land-use regions
    contracts::Json skeleton_;
    std::vector<std::string> warnings_;
};

struct CompiledScenery {
    contracts::Json document;           // schema_version 1: the caller puts the world's version
    std::vector<std::string> warnings;  // the bundle's own, then one per unresolved asset
};

// The whole document at once, every item made by SceneryCompiler. The bundle is left unchanged.
CompiledScenery compile_scenery(const bundle::Bundle& bundle, const contracts::Json& origin,
                                std::string_view patch_id);

}  // namespace veldrane::scenery
