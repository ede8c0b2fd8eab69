// One loaded and fully checked source bundle, and the loader that makes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "contracts/grid.hpp"
#include "contracts/json.hpp"

namespace veldrane::bundle {

// Bounds both the bundle file's size and the sum of its members' declared sizes.
inline constexpr std::uint64_t MAX_ARCHIVE_BYTES = 536870912;

// Documents are shared, never changed after loading: a vertically translated bundle is a
// copy with a new height grid that shares everything else.
struct Bundle {
    std::string identifier;
    std::int64_t row = 0;
    std::int64_t column = 0;
    contracts::Json provenance;
    std::shared_ptr<const contracts::Json> metadata;    // counts already integers
    std::shared_ptr<contracts::Grid> heights;           // metres, [z][x]
    std::shared_ptr<const contracts::Json> scenery;
    std::shared_ptr<const contracts::Json> vegetation;  // null pointer when not declared
    std::shared_ptr<const contracts::Json> catalog;     // null pointer when not declared
    std::vector<std::string> warnings;
};

// entry: a loaded layout's bundle entry (id, path, row, column); layout_directory: the
// layout file's directory, absolute, links not resolved.
Bundle load_bundle(const contracts::Json& entry, const std::filesystem::path& layout_directory);

}  // namespace veldrane::bundle
