// The picture as a PNG file that appears whole or not at all.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "preview/raster.hpp"

namespace veldrane::preview {

// 8-bit RGB PNG bytes from libspng's encoder; the same image always gives the same bytes.
std::string encode_png(const Image& image);

// Writes the bytes to a temporary file beside path, then renames it onto path, which must
// not exist; a failure or an interrupt leaves no temporary file behind.
void publish_new_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace veldrane::preview
