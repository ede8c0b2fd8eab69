// One source's compiled scenery, reversed: namespaces stripped, positions moved back into
// the source's frame, elevations re-sampled, and the rebuilt runtime scenery and asset
// catalogue held to the source contract again.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "contracts/grid.hpp"
#include "contracts/json.hpp"

namespace veldrane::validation {

// text: the scenery file's bytes, held to its size limit and digest; label: its path in the
// package, which names it in messages; schema_file: the world schema's file, whose "scenery"
// definition the document must meet. source: its entry in world.json with checked
// terrain_metadata; patch: the source's patch descriptor; heights: that patch's grid.
// all_ids gains the identifiers accepted here, so that it spans the package. Raises
// CompilerError at the first failed check, with the messages of a decode and schema check of
// the whole document first.
void validate_compiled_scenery(std::string_view text, std::string_view label, std::string_view schema_file,
                               const contracts::Json& source, const contracts::Json& patch,
                               const contracts::Grid& heights, const contracts::Json& spacing,
                               std::unordered_set<std::string>& all_ids);

}  // namespace veldrane::validation
