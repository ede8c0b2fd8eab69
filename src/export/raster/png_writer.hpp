// PNG images of the world grid written a row at a time (libspng's progressive encoder), so
// that no image is held whole: 8-bit grayscale, RGB or RGBA, or 16-bit grayscale, not
// interlaced, with tEXt chunks before the image data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "export/output_file.hpp"

namespace veldrane::exporter {

enum class PngPixels : std::uint8_t { gray8, rgb8, rgba8, gray16 };

// Bytes of one pixel of that kind.
std::size_t png_pixel_bytes(PngPixels pixels);

class PngWriter {
public:
    // Starts the image in `file`: width by height pixels and the (keyword, text) chunks.
    PngWriter(OutputFile& file, std::int64_t width, std::int64_t height, PngPixels pixels,
              std::vector<std::pair<std::string, std::string>> texts = {});
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // The next row from the north: width pixels, channels interleaved; 16-bit samples in the
    // machine's order (the encoder writes them big-endian).
    void write_row(const void* row);
    // Once every row is in: hands the rest of the file's bytes to `file` (whose finish() is
    // the caller's).
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace veldrane::exporter
