// Heightmap files read back for tests, beside the package's own heights on the world grid,
// read straight from its heightfield documents.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "contracts/grid.hpp"

namespace veldrane::exporter::testing {

// Every patch's heightfield placed at its origin / spacing: [z][x] over the whole world grid.
contracts::Grid package_heights(const std::filesystem::path& package);

struct Png16 {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint16_t> samples;  // row by row from the top
    std::map<std::string, std::string> texts;  // tEXt keyword -> text
};
// Decodes the whole file (every chunk's CRC checked); std::runtime_error on a decoder error.
Png16 read_png16(const std::filesystem::path& path);

struct Png8 {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0;  // 1 gray, 3 RGB, 4 RGBA
    std::vector<std::uint8_t> samples;  // row by row from the top, channels interleaved
};
// Decodes an 8-bit grayscale, RGB or RGBA PNG (no palette); std::runtime_error on anything else.
Png8 read_png8(const std::filesystem::path& path);

struct Tiff32 {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool big_tiff = false;
    std::vector<float> values;  // row by row from the top
    std::string description;
};
// Reads a single-band 32-bit float TIFF with libtiff; std::runtime_error on anything else.
Tiff32 read_tiff32(const std::filesystem::path& path);

}  // namespace veldrane::exporter::testing
