// Integrity walk over a PNG's chunks: lengths, bounds and CRC-32 from the signature to
// IEND, without inflating any image data.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veldrane::bundle {

inline constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};

// The first fault found, in the decoder's words, or nothing when every chunk up to and
// including IEND is whole and its CRC-32 matches. Bytes after IEND are not read.
std::optional<std::string> png_chunk_fault(std::string_view png);

}  // namespace veldrane::bundle
