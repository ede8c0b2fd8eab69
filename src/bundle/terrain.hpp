// Terrain metadata and heightmap: the two descriptions of a bundle's terrain, checked
// against each other and decoded into heights in metres.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "contracts/grid.hpp"
#include "contracts/json.hpp"

namespace veldrane::bundle {

// Largest width times height of a heightmap (sixteen million, not 2^24).
inline constexpr std::uint64_t MAX_TERRAIN_POINTS = 16000000;

// Validates the metadata and turns its six grid counts into integers in place.
void validate_metadata(contracts::Json& metadata);
// Decodes a 16-bit grayscale PNG into heights in metres; metadata must have passed
// validate_metadata.
contracts::Grid decode_heightmap(std::string_view png, const contracts::Json& metadata);
// The same, for bytes held only to be decoded (a bundle's heightmap member): the pages of what
// the decoder has read are handed back to the system as it goes, so that the bytes and the
// grid made from them are never both held whole. Read as zeros afterwards.
contracts::Grid decode_heightmap_releasing(std::span<char> png, const contracts::Json& metadata);

}  // namespace veldrane::bundle
