// Heightmap decoding: our own checks on the 33 header bytes, an integrity walk over every
// chunk, then libspng for the samples, turned into metres by the metadata's encoding.
#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bundle/png_chunks.hpp"
#include "bundle/terrain.hpp"
#include "contracts/error.hpp"
#include "contracts/large_buffer.hpp"

namespace veldrane::bundle {

namespace {

using contracts::CompilerError;
using contracts::Grid;
using contracts::Json;
using contracts::require;

// The signature and the complete IHDR chunk.
constexpr std::size_t HEADER_BYTES = 33;
constexpr std::string_view SAMPLE_FORMAT_FAULT = "Unexpected PNG decoder sample format";
// Room for ancillary chunks (text, profiles) of a heightmap too small to bound them by
// its own sample budget.
constexpr std::size_t MIN_CHUNK_CACHE_BYTES = 1 << 20;

struct Header {
    std::uint32_t width;
    std::uint32_t height;
};

std::uint32_t big_endian_32(std::string_view bytes, std::size_t offset) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
}

Header check_header(std::string_view png, const Json& metadata) {
    require(png.size() >= HEADER_BYTES && png.substr(0, PNG_SIGNATURE.size()) == PNG_SIGNATURE &&
                big_endian_32(png, 8) == 13 && png.substr(12, 4) == "IHDR",
            "Heightmap must be a PNG with IHDR");
    const Header header{big_endian_32(png, 16), big_endian_32(png, 20)};
    const auto bit_depth = static_cast<unsigned char>(png[24]);
    const auto colour_type = static_cast<unsigned char>(png[25]);
    require(bit_depth == 16 && colour_type == 0, "Heightmap must be unsigned 16-bit single-channel grayscale PNG");
    // Both factors are below 2^32, so the 64-bit product cannot overflow.
    const std::uint64_t points = std::uint64_t{header.width} * header.height;
    require(header.width >= 2 && header.height >= 2 && points <= MAX_TERRAIN_POINTS,
            "Terrain must have 2+ points per axis and <= " + std::to_string(MAX_TERRAIN_POINTS) + " points");
    const Json& points_json = metadata["elevation_points"];
    require(points_json["x"] == Json(header.width) && points_json["z"] == Json(header.height),
            "PNG dimensions disagree with terrain metadata");
    return header;
}

[[noreturn]] void decode_fault(std::string_view reason) {
    throw CompilerError("Cannot decode heightmap: " + std::string(reason));
}

void check_spng(int status) {
    if (status != 0) decode_fault(spng_strerror(status));
}

struct SpngContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngContextDeleter>;

// Minimum + ((sample / 65535) x span): divide, multiply, add, in that order.
double sample_height(std::uint16_t sample, double minimum, double span) {
    return minimum + ((sample / 65535.0) * span);
}

// Turns rows of samples into heights and notes whether all of them are finite.
class Converter {
public:
    Converter(double minimum, double span, std::size_t samples) : minimum_(minimum), span_(span) {
        if (samples <= 65536) return;
        // A height depends only on its sample, so a table of all 65536 is exact.
        table_.resize(65536);
        for (std::size_t s = 0; s < table_.size(); ++s) {
            table_[s] = sample_height(static_cast<std::uint16_t>(s), minimum, span);
            table_finite_ = table_finite_ && std::isfinite(table_[s]);
        }
    }

    void convert(const std::uint16_t* samples, double* heights, std::size_t count) {
        if (table_.empty() || !table_finite_) {
            for (std::size_t i = 0; i < count; ++i) {
                heights[i] = sample_height(samples[i], minimum_, span_);
                finite_ = finite_ && std::isfinite(heights[i]);
            }
            return;
        }
        const double* const table = table_.data();
        for (std::size_t i = 0; i < count; ++i) heights[i] = table[samples[i]];
    }

    bool finite() const { return finite_; }

private:
    double minimum_;
    double span_;
    std::vector<double> table_;
    bool table_finite_ = true;
    bool finite_ = true;
};

// The PNG handed to the decoder front to back. When `releasing`, the bytes are held only for
// the decoding, and the pages of what the decoder has read go back to the system in steps of
// RELEASE_STEP_BYTES, while the grid they become fills.
constexpr std::size_t RELEASE_STEP_BYTES = std::size_t{2} << 20;

struct PngStream {
    const char* data;
    std::size_t size;
    bool releasing;
    std::size_t read = 0;
    std::size_t released = 0;
};

int read_png(spng_ctx*, void* user, void* out, std::size_t length) {
    PngStream& stream = *static_cast<PngStream*>(user);
    if (length > stream.size - stream.read) return SPNG_IO_EOF;
    std::memcpy(out, stream.data + stream.read, length);
    stream.read += length;
    if (stream.releasing && stream.read - stream.released >= 2 * RELEASE_STEP_BYTES) {
        // Whole steps from the block's start, which the huge-page path aligns to a step.
        const std::size_t upto = (stream.read - RELEASE_STEP_BYTES) & ~(RELEASE_STEP_BYTES - 1);
        if (upto > stream.released) {
            char* const base = const_cast<char*>(stream.data);
            contracts::discard_pages(base + stream.released, base + upto);
            stream.released = upto;
        }
    }
    return 0;
}

// Decodes the samples into `heights`, converting each row as it comes.
void decode_samples(PngStream& png, const Header& header, Converter& converter, Grid& heights) {
    SpngContext ctx(spng_ctx_new(0));
    if (!ctx) throw std::bad_alloc();
    check_spng(spng_set_png_stream(ctx.get(), read_png, &png));
    check_spng(spng_set_image_limits(ctx.get(), header.width, header.height));
    const std::size_t samples = std::size_t{header.width} * header.height;
    // No chunk is longer than the file; stored ancillary data stays within the sample budget.
    check_spng(spng_set_chunk_limits(ctx.get(), png.size, std::max(samples * 2, MIN_CHUNK_CACHE_BYTES)));

    spng_ihdr ihdr{};
    check_spng(spng_get_ihdr(ctx.get(), &ihdr));
    if (ihdr.width != header.width || ihdr.height != header.height || ihdr.bit_depth != 16 || ihdr.color_type != 0)
        decode_fault(SAMPLE_FORMAT_FAULT);
    std::size_t decoded_bytes = 0;
    check_spng(spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &decoded_bytes));
    if (decoded_bytes != samples * sizeof(std::uint16_t)) decode_fault(SAMPLE_FORMAT_FAULT);

    // SPNG_FMT_PNG delivers 16-bit samples in host byte order, rows from the top.
    if (ihdr.interlace_method == 0) {
        // Row by row: the samples never exist as a whole image, and each row is converted
        // while it is still in the cache.
        check_spng(spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE));
        std::vector<std::uint16_t> row(header.width);
        for (std::uint32_t rows = 0;;) {
            spng_row_info info{};
            int status = spng_get_row_info(ctx.get(), &info);
            if (status == 0) {
                status = spng_decode_row(ctx.get(), row.data(), row.size() * sizeof(std::uint16_t));
                // The last row comes with the end of the image.
                if ((status == 0 || status == SPNG_EOI) && info.row_num < header.height) {
                    converter.convert(row.data(), heights.row(info.row_num), row.size());
                    ++rows;
                }
            }
            if (status == SPNG_EOI && rows == header.height) return;
            if (status == 0) continue;
            decode_fault(status == SPNG_EOI ? "image ends before its last row" : spng_strerror(status));
        }
    }
    // Interlaced: the passes fill the whole image before any row is complete.
    std::vector<std::uint16_t, contracts::LargeAllocator<std::uint16_t>> image(samples);
    check_spng(spng_decode_image(ctx.get(), image.data(), decoded_bytes, SPNG_FMT_PNG, 0));
    converter.convert(image.data(), heights.row(0), samples);
}

Grid decode(std::string_view png, bool releasing, const Json& metadata) {
    const Header header = check_header(png, metadata);

    if (auto fault = png_chunk_fault(png)) decode_fault(*fault);

    // Samples are unsigned 16-bit by type, so "Invalid unsigned terrain samples" cannot arise.
    static_assert(std::numeric_limits<std::uint16_t>::min() == 0 && std::numeric_limits<std::uint16_t>::max() == 65535);

    const double minimum = metadata["minimum_elevation_m"].as_number();
    const double span = metadata["maximum_elevation_m"].as_number() - minimum;
    // Every value is written by the conversion: the grid is not zero-filled first.
    Grid heights(header.height, header.width, contracts::UNFILLED);
    Converter converter(minimum, span, heights.size());
    PngStream stream{png.data(), png.size(), releasing};
    decode_samples(stream, header, converter, heights);
    require(converter.finite(), "Decoded elevations must be finite");
    return heights;
}

}  // namespace

Grid decode_heightmap(std::string_view png, const Json& metadata) { return decode(png, false, metadata); }

Grid decode_heightmap_releasing(std::span<char> png, const Json& metadata) {
    return decode(std::string_view(png.data(), png.size()), true, metadata);
}

}  // namespace veldrane::bundle
