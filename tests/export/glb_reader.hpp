// A written glb read back for tests: its JSON, its binary chunk, and the elements of an
// accessor as the file holds them, with the container checked on the way in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/json.hpp"

namespace veldrane::exporter::testing {

struct Glb {
    std::uint64_t length = 0;  // the file's size, as its header declares it
    contracts::Json json;
    std::string binary;

    const contracts::Json& accessor(std::size_t index) const { return json.at("accessors").as_array()[index]; }
    // The node of that name; fails the test when there is none.
    const contracts::Json& node(std::string_view name) const;
    // The first primitive of a node's mesh.
    const contracts::Json& primitive(std::string_view node_name) const;
    // An attribute's accessor index in a node's primitive.
    std::size_t attribute(std::string_view node_name, std::string_view attribute_name) const;

    // Every element of a float accessor, its components one after the other.
    std::vector<float> floats(std::size_t accessor_index) const;
    // Of an index accessor of unsigned 16- or 32-bit integers.
    std::vector<std::uint32_t> indices(std::size_t accessor_index) const;
    // The bytes of element `element` of an accessor.
    std::string_view element_bytes(std::size_t accessor_index, std::size_t element) const;
};

// Reads the file and checks the container: magic, version, length, chunk types and lengths.
Glb read_glb(const std::filesystem::path& path);

}  // namespace veldrane::exporter::testing
