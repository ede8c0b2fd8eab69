// The terrain kits: a world as a new folder that an engine's own terrain import takes as it
// is, every world grid vertex one engine heightmap sample (docs/export.md, "unreal" and
// "unity"). Each kit holds 16-bit height tiles, weight tiles of the land-use layers and of
// `outside`, the padding beyond the world, import.json (schemas/kit-import-v1.schema.json)
// and IMPORT.md, the steps in the engine's dialogs with this world's numbers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace veldrane::exporter {

struct World;

struct KitSummary {
    std::string engine;                // "unreal" or "unity"
    std::int64_t landscape_x = 0;      // engine samples along x and z, padding included
    std::int64_t landscape_z = 0;
    std::int64_t tiles_x = 0;
    std::int64_t tiles_z = 0;
    std::int64_t tile_samples = 0;
    std::size_t layers = 0;            // weight layers, `outside` included
    std::size_t files = 0;             // every file of the folder
    double lowest_m = 0.0;
    double highest_m = 0.0;
};

// Writes the kit as a new folder at `output` through compiler::StagingDirectory: it appears
// whole or not at all. A world beyond the engine's limits is refused before anything is made.
KitSummary write_unreal_kit(const World& world, const std::filesystem::path& output);
KitSummary write_unity_kit(const World& world, const std::filesystem::path& output);

// The success line of veldrane-export.
std::string kit_line(const std::filesystem::path& output, const KitSummary& summary);

}  // namespace veldrane::exporter
