// A terrain kit read back for tests from its import.json alone: the manifest, its PNG and
// RAW files, and the landscape reassembled from the tiles.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "contracts/json.hpp"

namespace veldrane::exporter::testing {

struct KitImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;   // 1 gray, 4 RGBA
    int bit_depth = 0;  // 8 or 16
    std::vector<std::uint16_t> values;  // row by row from the file's first row, channels interleaved
};

// Decodes a grayscale or RGBA PNG of 8 or 16 bits (every CRC checked); throws on anything else.
KitImage read_kit_png(const std::filesystem::path& path);
// A RAW file of 16-bit little-endian samples, square: its side from its size.
KitImage read_kit_raw16(const std::filesystem::path& path);
// import.json, read with the strict reader and validated against its schema definition.
contracts::Json read_kit_manifest(const std::filesystem::path& kit, const char* definition);

// The landscape as the files put it together: samples [z][x] from the northwest, the size
// that the world and the declared padding give. Every sample must come from some file, and a
// sample that two tiles share must be equal in both (gtest failures otherwise).
struct KitLandscape {
    std::int64_t columns = 0;
    std::int64_t rows = 0;
    std::vector<std::uint16_t> heights;
    // Unreal: each layer's weight [layer][z * columns + x], in the manifest's layer order.
    std::vector<std::vector<std::uint16_t>> weights;
};
KitLandscape reassemble_kit(const std::filesystem::path& kit, const contracts::Json& manifest);

}  // namespace veldrane::exporter::testing
