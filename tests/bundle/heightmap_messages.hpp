// The heightmap refusals that the decoding tests and the PngSuite tests expect.
#pragma once

#include <string>

namespace veldrane::bundle {

inline const std::string SAMPLE_TYPE_MESSAGE = "Heightmap must be unsigned 16-bit single-channel grayscale PNG";
inline const std::string IHDR_MESSAGE = "Heightmap must be a PNG with IHDR";
inline const std::string SIZE_MESSAGE = "Terrain must have 2+ points per axis and <= 16000000 points";
inline const std::string DIMENSIONS_MESSAGE = "PNG dimensions disagree with terrain metadata";
inline const std::string DECODE_PREFIX = "Cannot decode heightmap: ";

}  // namespace veldrane::bundle
