// What validation keeps of a package between its steps: the patch descriptors by
// identifier and the height grid read from each patch's heightfield file.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "contracts/grid.hpp"
#include "contracts/json.hpp"

namespace veldrane::validation {

// Patch id -> its descriptor in world.json, which outlives the map.
using PatchMap = std::unordered_map<std::string, const contracts::Json*>;
// Patch id -> its heights; shared so that a statistics patch can hold the grid without a copy.
using HeightMap = std::unordered_map<std::string, std::shared_ptr<contracts::Grid>>;
// Patch id -> the statistics record computed from its heights as they were read.
using StatisticsMap = std::unordered_map<std::string, contracts::Json>;

}  // namespace veldrane::validation
