// The picture as PNG bytes.
#pragma once

#include <string>

#include "preview/raster.hpp"

namespace veldrane::preview {

// 8-bit RGB PNG bytes from libspng's encoder; the same image always gives the same bytes.
std::string encode_png(const Image& image);

}  // namespace veldrane::preview
