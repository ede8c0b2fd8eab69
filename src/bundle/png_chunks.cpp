// The chunk walk reads only lengths, types and CRCs, so a damaged file is refused before
// the decoder allocates or inflates anything for it.
#include "bundle/png_chunks.hpp"

#include <zlib.h>

#include <cstdint>

namespace veldrane::bundle {

namespace {

std::uint32_t big_endian_32(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

bool is_chunk_type(const unsigned char* type) {
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = type[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

// Lengths above 2^31 - 1 are invalid in PNG whatever the file size.
constexpr std::uint32_t MAX_CHUNK_LENGTH = 0x7FFFFFFFu;

}  // namespace

std::optional<std::string> png_chunk_fault(std::string_view png) {
    if (png.size() < PNG_SIGNATURE.size() || png.substr(0, PNG_SIGNATURE.size()) != PNG_SIGNATURE)
        return "invalid signature";
    const auto* bytes = reinterpret_cast<const unsigned char*>(png.data());
    std::size_t offset = PNG_SIGNATURE.size();
    for (;;) {
        const std::size_t remaining = png.size() - offset;
        if (remaining < 12) return "file ends before IEND";
        const unsigned char* chunk = bytes + offset;
        const std::uint32_t length = big_endian_32(chunk);
        if (length > MAX_CHUNK_LENGTH) return "chunk exceeds maximum standard length";
        if (!is_chunk_type(chunk + 4)) return "invalid chunk type";
        const std::string type(reinterpret_cast<const char*>(chunk + 4), 4);
        if (length > remaining - 12) return "file ends inside the " + type + " chunk";
        const auto crc = static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), chunk + 4, length + 4));
        if (crc != big_endian_32(chunk + 8 + length)) return "invalid " + type + " chunk checksum";
        if (type == "IEND") return std::nullopt;
        offset += 12 + std::size_t{length};
    }
}

}  // namespace veldrane::bundle
