// What both kits' import.json and IMPORT.md say alike: the world, the height mapping, the
// padding, the frame of the glb, and the numbers as the shortest text that reads back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "contracts/json.hpp"

namespace veldrane::compiler {
class StagingDirectory;
}

namespace veldrane::exporter {

struct World;

// The shortest text that reads back as the same double (2.0, 0.3, -11.500286106660564).
std::string number_text(double value);

contracts::Json world_member(const World& world);
// Sample 0 and 65535 in metres, the step and the rounding.
contracts::Json height_mapping(double lowest_m, double highest_m);
// The landscape columns east of the world and rows south of it, as [first, last] or null.
contracts::Json padding_member(std::int64_t points_x, std::int64_t points_z, std::int64_t landscape_x,
                               std::int64_t landscape_z);
contracts::Json number_pair(double a, double b);
contracts::Json integer_pair(std::int64_t a, std::int64_t b);
contracts::Json text_list(const std::vector<std::string>& texts);

// Validates the manifest against its definition in kit-import-v1.schema.json, then writes it
// canonically as import.json in the stage.
void write_manifest(const compiler::StagingDirectory& stage, const contracts::Json& manifest, const char* definition);
// The text file `relative` of the stage.
void write_stage_text(const compiler::StagingDirectory& stage, const std::filesystem::path& relative,
                      std::string_view text);

// IMPORT.md's closing section: the glb carries the scenery, and how its frame relates to the
// package's (docs/export.md: the centre vertex at the origin).
std::string scenery_section(const World& world, const std::string& kit_to_package);

}  // namespace veldrane::exporter
