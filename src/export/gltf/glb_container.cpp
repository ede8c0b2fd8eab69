// The container around a tile's chunks, assembled in one string.
#include "export/gltf/glb_container.hpp"

#include <cstring>
#include <stdexcept>

namespace veldrane::exporter {

namespace {

// Joins a finished JSON text and a finished binary chunk behind one header, with all lengths
// worked out before the first append.
void put_u32(std::string& out, std::uint32_t value) {
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

}  // namespace

void glb_file(std::string_view json, std::string_view binary, std::string& file) {
    if (binary.size() % 4 != 0) throw std::logic_error("a glb binary chunk is padded to 4 bytes");
    // Both the chunk's length and the total count the padding: 5 bytes of JSON become 8, and three
    // spaces follow the text.
    const std::size_t json_padded = (json.size() + 3) / 4 * 4;
    const std::size_t total = GLB_HEADER_BYTES + 2 * CHUNK_HEADER_BYTES + json_padded + binary.size();
    file.clear();
    file.reserve(total);
    put_u32(file, GLB_MAGIC);
    put_u32(file, GLB_VERSION);
    put_u32(file, static_cast<std::uint32_t>(total));
    put_u32(file, static_cast<std::uint32_t>(json_padded));
    put_u32(file, JSON_CHUNK);
    file.append(json);
    file.append(json_padded - json.size(), ' ');
    // Written as it is, since the check at the top refuses a length that would need padding.
    put_u32(file, static_cast<std::uint32_t>(binary.size()));
    put_u32(file, BINARY_CHUNK);
    file.append(binary);
}

}  // namespace veldrane::exporter
