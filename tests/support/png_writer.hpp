// 16-bit grayscale PNGs for fixtures, written by hand with zlib so that a test can also
// assemble damaged variants chunk by chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veldrane::test_support {

struct PngOptions {
    bool interlaced = false;        // Adam7 instead of plain rows
    std::size_t idat_bytes = 0;     // split the compressed stream into IDATs of at most this size; 0: one IDAT
};

struct PngChunk {
    std::string type;               // four letters
    std::string data;
    bool damaged_crc = false;       // write a CRC-32 that does not match
};

// Samples row by row from the top (width x height of them) as a valid PNG file.
std::string encode_png16(const std::vector<std::uint16_t>& samples, std::uint32_t width, std::uint32_t height,
                         const PngOptions& options = {});

// The chunks of that file: IHDR, one or more IDAT, IEND.
std::vector<PngChunk> png16_chunks(const std::vector<std::uint16_t>& samples, std::uint32_t width,
                                   std::uint32_t height, const PngOptions& options = {});
// The signature, then each chunk with its length and CRC-32.
std::string assemble_png(const std::vector<PngChunk>& chunks);
// An IHDR payload with any field values, for header fixtures.
std::string ihdr_data(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth = 16,
                      std::uint8_t colour_type = 0, std::uint8_t interlace = 0);
// The filtered scanlines (filter type None) that the IDAT stream compresses.
std::string png16_scanlines(const std::vector<std::uint16_t>& samples, std::uint32_t width, std::uint32_t height,
                            bool interlaced);
// A zlib stream of the bytes.
std::string zlib_compress(const std::string& bytes);

}  // namespace veldrane::test_support
