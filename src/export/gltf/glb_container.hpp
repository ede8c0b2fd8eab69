// The glb container's fixed parts: a 12-byte header (magic, version, length), then chunks of
// a length, a type and the bytes padded to 4, the JSON chunk with spaces, the binary one with
// zeros; and the numbers of glTF that both the glb and the tiles use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veldrane::exporter {

inline constexpr std::uint32_t GLB_MAGIC = 0x46546C67;  // "glTF"
inline constexpr std::uint32_t GLB_VERSION = 2;
inline constexpr std::uint32_t JSON_CHUNK = 0x4E4F534A;    // "JSON"
inline constexpr std::uint32_t BINARY_CHUNK = 0x004E4942;  // "BIN\0"
inline constexpr std::uint64_t GLB_HEADER_BYTES = 12;
// glTF's numbers for buffer view targets, component types and primitive modes.
inline constexpr int ARRAY_BUFFER = 34962;
inline constexpr int ELEMENT_ARRAY_BUFFER = 34963;
inline constexpr int UNSIGNED_BYTE = 5121;
inline constexpr int UNSIGNED_SHORT = 5123;
inline constexpr int UNSIGNED_INT = 5125;
inline constexpr int FLOAT = 5126;
inline constexpr int LINE_STRIP = 3;
inline constexpr int TRIANGLES = 4;
inline constexpr std::uint64_t CHUNK_HEADER_BYTES = 8;

// A whole glb file in `file` (its memory reused), for files small enough to be made at once
// (a tile). `binary`'s length must be a multiple of 4.
void glb_file(std::string_view json, std::string_view binary, std::string& file);

}  // namespace veldrane::exporter
