// The sea-level policy of a layout: by how much each source moves vertically, its
// elevation references after the move, and the translation of its heights.
#pragma once

#include <array>
#include <string_view>

#include "bundle/bundle.hpp"
#include "contracts/json.hpp"

namespace veldrane::elevation {

// The terrain-metadata members that a vertical translation moves, in order.
inline constexpr std::array<std::string_view, 4> ELEVATION_KEYS = {
    "minimum_elevation_m", "maximum_elevation_m", "sea_level_m", "lowland_reference_elevation_m"};

struct Elevation {
    contracts::Json vertical_offset_m;   // float 0.0 to preserve; target minus sea level to normalize
    contracts::Json compiled_elevation;  // object of the ELEVATION_KEYS, each value plus the offset
};

struct TranslatedSource {
    bundle::Bundle bundle;  // a new height grid; everything else shared with the source
    contracts::Json vertical_offset_m;
    contracts::Json compiled_elevation;
};

// metadata: checked terrain metadata; policy: object with mode "preserve" or "normalize"
// (and target_sea_level_m). Number kinds follow the document arithmetic: integer results
// only from integer operands. Raises the refusals of the sea-level policy.
Elevation effective_elevation(const contracts::Json& metadata, const contracts::Json& policy);

// Every height plus the offset; the source bundle and its grid stay as they were. Raises as
// effective_elevation, then "Non-finite translated terrain: {id}".
TranslatedSource transform_source(const bundle::Bundle& source, const contracts::Json& policy);

// The report record of one version 2 source entry: source_id, original_sea_level_m,
// compiled_sea_level_m, vertical_offset_m, each of the kind the entry stores.
contracts::Json source_elevation_record(const contracts::Json& source);

}  // namespace veldrane::elevation
