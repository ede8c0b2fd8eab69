// For tests only: a function that compile_world calls between its last steps, to tamper
// with the staged package or race for the output name.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace veldrane::compiler {

// step: "validating" (the stage is complete, before it is validated) or "publishing"
// (validated, before the output directory is created).
using StageHook = std::function<void(std::string_view step, const std::filesystem::path& stage)>;

// Replaces the hook; an empty function removes it.
void set_stage_hook(StageHook hook);

}  // namespace veldrane::compiler
