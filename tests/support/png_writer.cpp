// Writes PNG files the simple way: filter type None on every scanline, one zlib stream,
// optionally in Adam7 passes, so that fixtures are small and their bytes predictable.
#include "support/png_writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace veldrane::test_support {

namespace {

// PNG stores its integers most significant byte first. Each cast keeps the low eight bits, so 258
// becomes 0, 0, 1, 2.
void put_big_endian_32(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value >> 24));
    out.push_back(static_cast<char>(value >> 16));
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value));
}

// A sampling grid over the image: the first column and row, then the step between columns and
// between rows.
struct Pass {
    std::uint32_t x0, y0, dx, dy;
};
// The order is fixed by the PNG format, as a decoder reads the passes one after another with no
// marker between them. Together they visit each pixel exactly once.
constexpr Pass ADAM7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
// The whole image as a single pass, so that append_pass serves both layouts.
constexpr Pass PLAIN = {0, 0, 1, 1};

// Counts the positions start, start + step and so on below size, rounding up. Size 5 from 1 by 2
// gives (4 + 1) / 2 = 2, columns 1 and 3. The comparison keeps the unsigned subtraction from
// wrapping when an image is too small for the pass.
std::uint32_t pass_extent(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

void append_pass(std::string& out, const std::vector<std::uint16_t>& samples, std::uint32_t width,
                 std::uint32_t height, const Pass& pass) {
    const std::uint32_t columns = pass_extent(width, pass.x0, pass.dx);
    const std::uint32_t rows = pass_extent(height, pass.y0, pass.dy);
    if (columns == 0 || rows == 0) return;  // empty passes have no scanlines at all
    for (std::uint32_t r = 0; r < rows; ++r) {
        // Each scanline opens with its filter type, in every pass anew; zero is None.
        out.push_back('\0');
        const std::size_t y = pass.y0 + std::size_t{r} * pass.dy;
        for (std::uint32_t c = 0; c < columns; ++c) {
            // Indexes the full image, not the pass, and without a bounds check; png16_scanlines
            // checks the sample count beforehand.
            const std::uint16_t sample = samples[y * width + pass.x0 + std::size_t{c} * pass.dx];
            out.push_back(static_cast<char>(sample >> 8));
            out.push_back(static_cast<char>(sample & 0xFF));
        }
    }
}

}  // namespace

// Always 13 bytes. The values are not checked, so a header can contradict the image data that
// follows it.
std::string ihdr_data(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth, std::uint8_t colour_type,
                      std::uint8_t interlace) {
    std::string data;
    put_big_endian_32(data, width);
    put_big_endian_32(data, height);
    data.push_back(static_cast<char>(bit_depth));
    data.push_back(static_cast<char>(colour_type));
    data.push_back('\0');  // compression method
    data.push_back('\0');  // filter method
    data.push_back(static_cast<char>(interlace));
    return data;
}

// A 5 x 5 image gives 5 rows of 1 + 10 bytes, 55 in all. Interlaced it gives 61, because the same
// 25 samples are spread over 11 scanlines.
std::string png16_scanlines(const std::vector<std::uint16_t>& samples, std::uint32_t width, std::uint32_t height,
                            bool interlaced) {
    if (samples.size() != std::size_t{width} * height) throw std::invalid_argument("sample count is not width x height");
    std::string raw;
    if (interlaced)
        for (const Pass& pass : ADAM7) append_pass(raw, samples, width, height, pass);
    else
        append_pass(raw, samples, width, height, PLAIN);
    return raw;
}

std::string zlib_compress(const std::string& bytes) {
    // Passed in as the buffer's capacity and overwritten by compress2 with the length used, hence
    // the resize afterwards.
    uLongf size = compressBound(bytes.size());
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                  bytes.size(), Z_BEST_SPEED) != Z_OK)
        throw std::runtime_error("zlib compression failed");
    out.resize(size);
    return out;
}

std::vector<PngChunk> png16_chunks(const std::vector<std::uint16_t>& samples, std::uint32_t width,
                                   std::uint32_t height, const PngOptions& options) {
    std::vector<PngChunk> chunks;
    // Depth 16 and colour type 0, grayscale, match the two bytes per sample that append_pass
    // writes.
    chunks.push_back({"IHDR", ihdr_data(width, height, 16, 0, options.interlaced ? 1 : 0)});
    const std::string stream = zlib_compress(png16_scanlines(samples, width, height, options.interlaced));
    // At least 1, since a step of zero would keep the loop from advancing. A stream of 100 bytes
    // with idat_bytes 40 gives pieces of 40, 40 and 20.
    const std::size_t piece = options.idat_bytes == 0 ? std::max<std::size_t>(stream.size(), 1) : options.idat_bytes;
    for (std::size_t offset = 0; offset < stream.size(); offset += piece)
        chunks.push_back({"IDAT", stream.substr(offset, piece)});
    chunks.push_back({"IEND", ""});
    return chunks;
}

std::string assemble_png(const std::vector<PngChunk>& chunks) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    for (const PngChunk& chunk : chunks) {
        if (chunk.type.size() != 4) throw std::invalid_argument("chunk type must have four letters");
        // The length counts the data alone, without the type or the CRC.
        put_big_endian_32(png, static_cast<std::uint32_t>(chunk.data.size()));
        // The CRC covers type and data but not the length, so these two are joined first.
        const std::string body = chunk.type + chunk.data;
        png += body;
        auto crc = static_cast<std::uint32_t>(
            crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
        // Flipping one bit guarantees a mismatch whatever the true CRC is.
        if (chunk.damaged_crc) crc ^= 0x00010000u;
        put_big_endian_32(png, crc);
    }
    return png;
}

std::string encode_png16(const std::vector<std::uint16_t>& samples, std::uint32_t width, std::uint32_t height,
                         const PngOptions& options) {
    return assemble_png(png16_chunks(samples, width, height, options));
}

}  // namespace veldrane::test_support
