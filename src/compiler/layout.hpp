// The layout: the compiler's instruction document, read strictly, checked as a full
// rectangle of bundle cells, completed with its defaults and put in grid order.
#pragma once

#include <filesystem>

#include "contracts/json.hpp"

namespace veldrane::compiler {

inline constexpr int DEFAULT_TRANSITION_WIDTH_M = 100;
inline constexpr int DEFAULT_STEEP_SLOPE_DEGREES = 45;

// The layout document, amended: every bundle's row and column are integers, the transition
// width and steep-slope threshold are present, and bundles are ordered by row, then column.
// A file that cannot be read is a file-system error.
contracts::Json load_layout(const std::filesystem::path& path);

// The layout's sea_level_policy, or {"mode": "preserve"} when it has none (always so in
// version 1).
contracts::Json sea_level_policy(const contracts::Json& layout);

}  // namespace veldrane::compiler
