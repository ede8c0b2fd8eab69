// The glb format: the world as one binary glTF 2.0 file (docs/export.md describes what it
// holds), streamed patch by patch into a new file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "export/lod/simplified_terrain.hpp"
#include "export/world.hpp"

namespace veldrane::exporter {

// The largest file the format's 32-bit length field describes.
inline constexpr std::uint64_t MAX_GLB_BYTES = 0xFFFFFFFF;

struct GlbSummary {
    std::uint64_t bytes = 0;
    std::size_t patches = 0;
    std::uint64_t terrain_vertices = 0;
    std::size_t scenery_nodes = 0;
    std::size_t seam_vertices = 0;
    double largest_seam_angle_deg = 0.0;
    // Of a simplified terrain: the vertices at full resolution and the measured error.
    std::uint64_t full_vertices = 0;
    std::optional<double> max_vertical_error_m;
};

// The file's length for JSON and binary chunks of these lengths, each padded to 4 bytes;
// CompilerError when it exceeds MAX_GLB_BYTES.
std::uint64_t glb_length(std::uint64_t json_bytes, std::uint64_t binary_bytes);

// Writes the world as a new glb file at `output` (whose directory exists) through
// contracts::NewFile. The file's length is known and checked before it is created; no
// more than a row of vertices is held beside the world. With `terrain`, the patch meshes are
// its simplified ones (simplify_terrain).
GlbSummary write_glb(const World& world, const std::filesystem::path& output,
                     const SimplifiedTerrain* terrain = nullptr);

}  // namespace veldrane::exporter
