// The bundle manifest's five roles, in the order they are processed, with the contract
// (media type, schema version, format) that each role's descriptor must declare.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "contracts/json.hpp"

namespace veldrane::bundle {

inline constexpr std::string_view MANIFEST_MEMBER = "bundle_manifest.json";

struct Role {
    std::string_view key;
    std::string_view media_type;
    std::optional<std::int64_t> schema_version;  // empty: null
    std::optional<std::string_view> format;      // empty: null
};

inline constexpr std::array<Role, 5> ROLES = {{
    {"runtime_scenery", "application/json", 3, "quenfold-runtime-scenery"},
    {"final_heightmap", "image/png", std::nullopt, std::nullopt},
    {"terrain_metadata", "application/json", std::nullopt, std::nullopt},
    {"resampled_vegetation", "application/json", 1, std::nullopt},
    {"asset_catalog", "application/json", 3, "quenfold-asset-catalog"},
}};

// Whether the descriptor declares the role's contract: strings exactly, numbers by value
// (3.0 is 3), a missing format as null.
bool declares_contract(const contracts::Json& descriptor, const Role& role);

}  // namespace veldrane::bundle
