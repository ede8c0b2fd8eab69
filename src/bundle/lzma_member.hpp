// Members compressed with method 14: the ZIP LZMA header (two bytes of encoder version,
// two of properties size, five of properties) and then a raw LZMA1 stream, ending at the
// declared size with or without an end marker.
#pragma once

#include <cstddef>
#include <functional>

namespace veldrane::bundle {

// Fills the buffer with the next compressed bytes; returns how many, 0 at the end.
using CompressedSource = std::function<std::size_t(char* buffer, std::size_t capacity)>;

// Decodes exactly declared_size bytes into out. Data that ends early, continues past the
// declared size or is damaged is a ZipFormatError; nothing is written past out + declared_size.
void decode_lzma_member(const CompressedSource& source, char* out, std::size_t declared_size);

}  // namespace veldrane::bundle
