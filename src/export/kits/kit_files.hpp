// The files of a kit, written into its staging directory: PNG through libspng, RAW as bare
// little-endian samples, text as it is. The stage is flushed once when it is published, so a
// file here is only written and closed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace veldrane::exporter {

enum class PngPixels { gray16, gray8, rgba8 };

// A new PNG of width x height pixels, row 0 first: `pixels` holds 16-bit samples in host
// order for gray16, bytes otherwise (four a pixel for rgba8). Returns the file's size.
std::uint64_t write_kit_png(const std::filesystem::path& path, const void* pixels, std::int64_t width,
                            std::int64_t height, PngPixels kind);

// A new headerless RAW file of 16-bit little-endian samples. Returns the file's size.
std::uint64_t write_kit_raw16(const std::filesystem::path& path, const std::uint16_t* samples, std::size_t count);

// A new file of the bytes. Returns the file's size.
std::uint64_t write_kit_text(const std::filesystem::path& path, std::string_view bytes);

}  // namespace veldrane::exporter
