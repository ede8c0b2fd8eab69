// Heights straight from a validated heightfield file, without a document of millions of values.
#pragma once

#include <cstddef>
#include <filesystem>

#include "contracts/grid.hpp"

namespace veldrane::preview {

// The nz rows of nx numbers of the file's "heights_m", read in pieces. The file is canonical
// JSON that validate_world has accepted; one that no longer reads so is refused with
// "Cannot read heightfield: {file}".
contracts::Grid read_heightfield(const std::filesystem::path& file, std::size_t nx, std::size_t nz);

}  // namespace veldrane::preview
