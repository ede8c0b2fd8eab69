// Reading a glb as a consumer does: header, JSON chunk, binary chunk, then accessors through
// their buffer views and strides.
#include "glb_reader.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"

namespace veldrane::exporter::testing {

namespace {

// Parses a glb and resolves its accessors to values. read_glb fills the json and binary that the
// Glb methods read. A node name leads to its mesh's first primitive and on to an attribute's
// accessor index, which floats and indices walk one element at a time through element_bytes.
// Numbers are copied with memcpy because they may lie unaligned, in the host's byte order, which
// matches glTF's on a little-endian machine.
std::uint32_t u32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Every other type counts as 4 bytes, which fits floats and 32-bit indices.
std::size_t component_bytes(std::int64_t type) { return type == 5121 ? 1 : type == 5123 ? 2 : 4; }

std::size_t components(const std::string& type) {
    return type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : 4;
}

}  // namespace

const contracts::Json& Glb::node(std::string_view name) const {
    for (const contracts::Json& node : json.at("nodes").as_array())
        if (const contracts::Json* found = node.find("name"); found && found->as_string() == name) return node;
    ADD_FAILURE() << "no node " << name;
    // Static, so the reference returned after a failed lookup stays valid.
    static const contracts::Json none = contracts::JsonObject{};
    return none;
}

// For a line's node this is the ribbon; its centreline is the second primitive and has to be
// reached through the mesh.
const contracts::Json& Glb::primitive(std::string_view node_name) const {
    const std::size_t mesh = static_cast<std::size_t>(node(node_name).at("mesh").as_integer());
    return json.at("meshes").as_array()[mesh].at("primitives")[0];
}

std::size_t Glb::attribute(std::string_view node_name, std::string_view attribute_name) const {
    return static_cast<std::size_t>(primitive(node_name).at("attributes").at(attribute_name).as_integer());
}

// The result points into binary, so it lasts only as long as this Glb's data stays unchanged.
std::string_view Glb::element_bytes(std::size_t accessor_index, std::size_t element) const {
    const contracts::Json& a = accessor(accessor_index);
    const contracts::Json& view = json.at("bufferViews").as_array()[static_cast<std::size_t>(a.at("bufferView").as_integer())];
    const std::size_t size = component_bytes(a.at("componentType").as_integer()) * components(a.at("type").as_string());
    const contracts::Json* stride = view.find("byteStride");
    // Without byteStride the elements are tightly packed. With a stride of 36, a view offset of 0
    // and an accessor offset of 12, element 2 starts at 12 + 2 x 36 = 84.
    const std::size_t step = stride ? static_cast<std::size_t>(stride->as_integer()) : size;
    const std::size_t offset = static_cast<std::size_t>(view.at("byteOffset").as_integer() + a.at("byteOffset").as_integer());
    return std::string_view(binary).substr(offset + element * step, size);
}

std::vector<float> Glb::floats(std::size_t accessor_index) const {
    std::vector<float> values;
    const std::size_t count = static_cast<std::size_t>(accessor(accessor_index).at("count").as_integer());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view bytes = element_bytes(accessor_index, i);
        // The element's size sets the component count: 12 bytes of a VEC3 give three floats, so
        // component c of element i ends up at 3i + c.
        for (std::size_t k = 0; k < bytes.size(); k += 4) {
            float value;
            std::memcpy(&value, bytes.data() + k, 4);
            values.push_back(value);
        }
    }
    return values;
}

std::vector<std::uint32_t> Glb::indices(std::size_t accessor_index) const {
    std::vector<std::uint32_t> values;
    const std::size_t count = static_cast<std::size_t>(accessor(accessor_index).at("count").as_integer());
    // 16-bit indices are widened so that callers compare one type; otherwise 4 bytes are read.
    const bool narrow = accessor(accessor_index).at("componentType").as_integer() == 5123;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view bytes = element_bytes(accessor_index, i);
        std::uint32_t value = 0;
        if (narrow) {
            std::uint16_t short_value;
            std::memcpy(&short_value, bytes.data(), 2);
            value = short_value;
        } else {
            std::memcpy(&value, bytes.data(), 4);
        }
        values.push_back(value);
    }
    return values;
}

Glb read_glb(const std::filesystem::path& path) {
    const std::string bytes = contracts::read_file(path);
    Glb glb;
    // A 12-byte header and two 8-byte chunk headers, before any content.
    EXPECT_GE(bytes.size(), 28u);
    EXPECT_EQ(u32(bytes, 0), 0x46546C67u);  // "glTF"
    EXPECT_EQ(u32(bytes, 4), 2u);
    glb.length = u32(bytes, 8);
    EXPECT_EQ(glb.length, bytes.size());
    const std::uint32_t json_length = u32(bytes, 12);
    EXPECT_EQ(u32(bytes, 16), 0x4E4F534Au);  // "JSON"
    EXPECT_EQ(json_length % 4, 0u);
    glb.json = contracts::decode_json(std::string_view(bytes).substr(20, json_length), "glb JSON chunk");
    // The binary chunk's header follows the JSON directly. With 12 bytes of JSON it starts at 32
    // and its data at 40, so 24 bytes of data end the file at 64.
    const std::size_t binary_at = 20 + json_length;
    const std::uint32_t binary_length = u32(bytes, binary_at);
    EXPECT_EQ(u32(bytes, binary_at + 4), 0x004E4942u);  // "BIN\0"
    // The binary chunk must end the file, with nothing after it.
    EXPECT_EQ(binary_at + 8 + binary_length, bytes.size());
    glb.binary = bytes.substr(binary_at + 8, binary_length);
    return glb;
}

}  // namespace veldrane::exporter::testing
