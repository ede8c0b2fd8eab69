// Heightmap decoding: header refusals before any decoding, every decoder fault wrapped,
// and samples turned into metres in the fixed operation order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "bundle/terrain.hpp"
#include "bundle/heightmap_messages.hpp"
#include "contracts/error.hpp"
#include "contracts/large_buffer.hpp"
#include "support/png_writer.hpp"

namespace veldrane::bundle {
namespace {

using contracts::CompilerError;
using contracts::Json;
using contracts::JsonObject;
using test_support::assemble_png;
using test_support::encode_png16;
using test_support::ihdr_data;
using test_support::PngChunk;
using test_support::PngOptions;
using test_support::png16_chunks;


// decode_heightmap reads only the point counts and the elevation range.
Json metadata(std::int64_t points_x, std::int64_t points_z, double minimum = 0.0, double maximum = 65535.0) {
    // The total is multiplied in 64 bits, so metadata(4001, 4000) carries 16004000. With the
    // default range the span is 65535 m, so one sample step is about one metre.
    return Json(JsonObject{
        {"elevation_points", Json(JsonObject{{"x", points_x}, {"z", points_z}, {"total", points_x * points_z}})},
        {"minimum_elevation_m", minimum},
        {"maximum_elevation_m", maximum},
    });
}

// The cast keeps the value modulo 65536: with the default step, index 27 gives 66892, stored as
// 1356. The step is odd, so the first 65536 samples all differ, and a sample that lands in the
// wrong cell shows up as a wrong height.
std::vector<std::uint16_t> ramp(std::uint32_t width, std::uint32_t height, std::uint32_t step = 2477) {
    std::vector<std::uint16_t> samples(std::size_t{width} * height);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(i * step + 13);
    return samples;
}

// Divides first, then scales by the span, then adds the minimum. The tests compare doubles
// exactly, so a decoder that regrouped these operations could differ in the last bit and fail.
// Sample 65535 over -10 to 100 gives -10 + 1.0 * 110 = 100.
double expected_height(std::uint16_t sample, double minimum, double maximum) {
    return minimum + ((sample / 65535.0) * (maximum - minimum));
}

// Only a CompilerError is turned into text. Any other exception leaves this helper and fails the
// calling test, which is how a fault that was not wrapped shows.
std::string decode_error(const std::string& png, const Json& meta) {
    try {
        decode_heightmap(png, meta);
    } catch (const CompilerError& error) {
        return error.what();
    }
    return "";
}

// Wraps the given chunks between the IHDR and an IEND. By default there is no IDAT, so a header
// that passes every check still fails once the decoder looks for image data.
std::string with_ihdr(const std::string& ihdr, std::vector<PngChunk> chunks = {}) {
    chunks.insert(chunks.begin(), PngChunk{"IHDR", ihdr});
    chunks.push_back({"IEND", ""});
    return assemble_png(chunks);
}

TEST(HeightmapHeader, RefusesBeforeDecoding) {
    const std::string valid = encode_png16(ramp(5, 5), 5, 5);
    auto first_chunk_not_ihdr = png16_chunks(ramp(5, 5), 5, 5);
    // The explicit length of 4 keeps the leading NUL bytes, which a plain C string would end at.
    first_chunk_not_ihdr.insert(first_chunk_not_ihdr.begin(), PngChunk{"gAMA", std::string("\0\0\xb1\x8f", 4)});
    std::string length_14 = valid;
    // The signature takes bytes 0 to 7 and the big-endian IHDR length bytes 8 to 11, so byte 11
    // turns the length 13 into 14.
    length_14[11] = 14;
    std::string bad_signature = valid;
    bad_signature[1] = 'Q';
    // A damaged data chunk shows that the size check wins without decoding.
    auto wider_damaged = png16_chunks(ramp(6, 5), 6, 5);
    // Index 1 is the IDAT. Had decoding started, its checksum would fail and the message would
    // begin with DECODE_PREFIX instead.
    wider_damaged[1].damaged_crc = true;

    // Each case meets one refusal, and some pin the order of the checks. 32 bytes is one short of
    // the signature plus a whole IHDR chunk (8 + 25). 4001 x 4000 is 16004000 points, just past
    // the limit. The product of two 0xFFFFFFFF sides would wrap to 1 in 32 bits; its metadata says
    // 5 x 5, so the size check must also come before the comparison of dimensions.
    const struct {
        const char* name;
        std::string png;
        Json meta;
        std::string message;
    } cases[] = {
        {"empty", "", metadata(5, 5), IHDR_MESSAGE},
        {"32 bytes", valid.substr(0, 32), metadata(5, 5), IHDR_MESSAGE},
        {"signature", bad_signature, metadata(5, 5), IHDR_MESSAGE},
        {"first chunk not IHDR", assemble_png(first_chunk_not_ihdr), metadata(5, 5), IHDR_MESSAGE},
        {"IHDR length 14", length_14, metadata(5, 5), IHDR_MESSAGE},
        {"8-bit gray", with_ihdr(ihdr_data(5, 5, 8, 0)), metadata(5, 5), SAMPLE_TYPE_MESSAGE},
        {"16-bit RGB", with_ihdr(ihdr_data(5, 5, 16, 2)), metadata(5, 5), SAMPLE_TYPE_MESSAGE},
        {"16-bit gray and alpha", with_ihdr(ihdr_data(5, 5, 16, 4)), metadata(5, 5), SAMPLE_TYPE_MESSAGE},
        {"one column too many", with_ihdr(ihdr_data(4001, 4000)), metadata(4001, 4000), SIZE_MESSAGE},
        {"1 by 100", with_ihdr(ihdr_data(1, 100)), metadata(1, 100), SIZE_MESSAGE},
        {"100 by 1", with_ihdr(ihdr_data(100, 1)), metadata(100, 1), SIZE_MESSAGE},
        {"product beyond 32 bits", with_ihdr(ihdr_data(0xFFFFFFFF, 0xFFFFFFFF)), metadata(5, 5), SIZE_MESSAGE},
        {"width beyond metadata", assemble_png(wider_damaged), metadata(5, 5), DIMENSIONS_MESSAGE},
        {"height beyond metadata", encode_png16(ramp(5, 6), 5, 6), metadata(5, 5), DIMENSIONS_MESSAGE},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_error(c.png, c.meta), c.message) << c.name;
}

TEST(HeightmapHeader, AcceptsTheLargestTerrainHeaderWise) {
    // 4000 x 4000 is exactly the limit; without image data it gets as far as the decoder.
    const std::string message = decode_error(with_ihdr(ihdr_data(4000, 4000)), metadata(4000, 4000));
    // rfind with position 0 looks only at the start of the string, so a result of 0 means that the
    // message begins with the prefix.
    EXPECT_EQ(message.rfind(DECODE_PREFIX, 0), 0u) << message;
}

TEST(HeightmapDecoding, WrapsEveryDecoderFault) {
    const auto samples = ramp(5, 5);
    const auto chunks = png16_chunks(samples, 5, 5);  // IHDR, IDAT, IEND
    const std::string valid = assemble_png(chunks);
    // Works on a copy, so that each case carries its own single fault and the chunks stay valid
    // for the next one.
    auto damaged = [&](std::size_t index) {
        auto copy = chunks;
        copy[index].damaged_crc = true;
        return assemble_png(copy);
    };
    // Edits the chunk list before the file is put together, for faults in a chunk's content or in
    // the sequence of chunks; the faults of the bare file are cut or written into the finished
    // bytes instead.
    auto edited = [&](auto edit) {
        auto copy = chunks;
        edit(copy);
        return assemble_png(copy);
    };
    // Five rows of 11 bytes, one filter type byte and five 2-byte samples, 55 in all. The first 22
    // bytes used below are thus two whole rows, a sound stream that ends too early.
    const std::string raw_rows = test_support::png16_scanlines(samples, 5, 5, false);
    std::string bad_filter = raw_rows;
    // PNG defines filter types 0 to 4, so 5 is the first invalid one.
    bad_filter[0] = 5;
    std::string huge_length = valid;
    // Offset 33 follows the 8-byte signature and the 25-byte IHDR chunk. Setting the top bit of
    // the big-endian length puts it at 2^31 or more, beyond what PNG allows.
    huge_length[33] = '\x80';  // the IDAT length field

    // All of these have a header that passes the checks made before decoding. That includes
    // compression method 1 and interlace method 2, at bytes 10 and 12 of the IHDR data, which are
    // left to the decoder to refuse.
    const struct {
        const char* name;
        std::string png;
    } cases[] = {
        {"IDAT checksum", damaged(1)},
        {"IHDR checksum", damaged(0)},
        {"IEND checksum", damaged(2)},
        {"ends before IEND", valid.substr(0, valid.size() - 12)},
        {"ends inside IEND", valid.substr(0, valid.size() - 1)},
        {"chunk length beyond 2^31", huge_length},
        {"no IDAT", edited([](auto& c) { c.erase(c.begin() + 1); })},
        {"damaged text after the image", edited([](auto& c) {
             // Inserted before the IEND, so the fault comes after all the image data; a decoder
             // that stopped at the last row would miss it. The final true damages the checksum.
             c.insert(c.end() - 1, PngChunk{"tEXt", std::string("k\0v", 3), true});
         })},
        {"unknown critical chunk", edited([](auto& c) { c.insert(c.begin() + 1, PngChunk{"QUUX", "?"}); })},
        {"damaged deflate stream", edited([](auto& c) { c[1].data[c[1].data.size() / 2] ^= 0x5A; })},
        {"stream too short", edited([&](auto& c) { c[1].data = test_support::zlib_compress(raw_rows.substr(0, 22)); })},
        {"invalid filter type", edited([&](auto& c) { c[1].data = test_support::zlib_compress(bad_filter); })},
        {"compression method 1", edited([](auto& c) { c[0].data[10] = 1; })},
        {"interlace method 2", edited([](auto& c) { c[0].data[12] = 2; })},
    };
    for (const auto& c : cases) {
        const std::string message = decode_error(c.png, metadata(5, 5));
        EXPECT_EQ(message.rfind(DECODE_PREFIX, 0), 0u) << c.name << ": " << message;
        // The prefix alone would hide the reason, so some text from the decoder must follow it.
        EXPECT_GT(message.size(), DECODE_PREFIX.size()) << c.name;
    }
}

TEST(HeightmapDecoding, EveryTruncationIsRefusedWithItsMessage) {
    // Interlacing and 16-byte IDAT chunks spread chunk lengths, types and checksums through the
    // file, so the cuts fall inside all of them.
    const std::string png = encode_png16(ramp(9, 7), 9, 7, PngOptions{.interlaced = true, .idat_bytes = 16});
    // Stops short of the full size: the longest prefix lacks just the last byte of the IEND
    // checksum.
    for (std::size_t size = 0; size < png.size(); ++size) {
        const std::string message = decode_error(png.substr(0, size), metadata(9, 7));
        // 33 bytes hold the signature and the complete IHDR chunk. From there on the header is
        // accepted and the decoder must report the cut.
        if (size < 33)
            EXPECT_EQ(message, IHDR_MESSAGE) << size;
        else
            EXPECT_EQ(message.rfind(DECODE_PREFIX, 0), 0u) << size << ": " << message;
    }
}

TEST(HeightmapDecoding, SamplesKeepTheirPlaceInEveryLayout) {
    // Sizes that leave some Adam7 passes empty or partial.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{2, 2}, {5, 5}, {9, 3}, {3, 13}, {17, 11}};
    // A 2 x 2 image has pixels only in Adam7 passes 1, 6 and 7. The sizes with unequal sides
    // expose a swap of rows and columns that square ones could let through.
    for (const auto& [width, height] : sizes) {
        const auto samples = ramp(width, height);
        const Json meta = metadata(width, height);
        const auto plain = decode_heightmap(encode_png16(samples, width, height), meta);
        // ASSERT rather than EXPECT, because the loops below index the grid by these dimensions.
        ASSERT_EQ(plain.rows(), height);
        ASSERT_EQ(plain.columns(), width);
        // Image row r is grid row z, image column c grid column x.
        for (std::uint32_t z = 0; z < height; ++z)
            for (std::uint32_t x = 0; x < width; ++x)
                ASSERT_EQ(plain(z, x), expected_height(samples[z * width + x], 0.0, 65535.0))
                    << width << "x" << height << " at " << x << "," << z;
        // Only the plain layout is checked against computed heights; the other layouts must then
        // equal it as whole grids.
        EXPECT_EQ(decode_heightmap(encode_png16(samples, width, height, {.interlaced = true}), meta), plain);
        // One byte per IDAT makes the compressed stream cross a chunk boundary after every byte.
        EXPECT_EQ(decode_heightmap(encode_png16(samples, width, height, {.idat_bytes = 1}), meta), plain);
    }
}

TEST(HeightmapDecoding, ReleasingTheBytesAsTheyAreReadChangesNoHeight) {
    // Samples whose low bytes do not compress, so that the file spans several release steps;
    // plain and interlaced, in one IDAT and in many.
    const std::uint32_t width = 2000, height = 2000;
    std::vector<std::uint16_t> samples(std::size_t{width} * height);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same on
        // every run and platform. Only the top eight bits are used below.
        state = state * 1664525u + 1013904223u;
        // The high byte is the row number modulo 256 and compresses well; the low byte is the
        // noise that keeps the file large.
        samples[i] = static_cast<std::uint16_t>(((i / width) % 256) << 8 | (state >> 24));
    }
    const Json meta = metadata(width, height, -20.0, 900.0);
    const PngOptions layouts[] = {{}, {.idat_bytes = 65536}, {.interlaced = true}};
    for (const PngOptions& options : layouts) {
        const std::string png = encode_png16(samples, width, height, options);
        // A guard on the test itself: a file of 4 MiB or less might not reach enough release steps
        // to prove anything.
        ASSERT_GT(png.size(), std::size_t{4} << 20);
        const auto plain = decode_heightmap(png, meta);
        // Held as a bundle's member is held: a block of its own, handed back page by page.
        const std::size_t size = png.size();
        // The block belongs to this test, and release_once below must get the same pointer and
        // size. A std::string would not do, since its memory cannot be given back while it is
        // being read.
        char* const block = static_cast<char*>(contracts::allocate_once(size));
        std::memcpy(block, png.data(), size);
        const auto released = decode_heightmap_releasing({block, size}, meta);
        // The reference grid was decoded from the untouched string, so a page given up before it
        // was read would show as a wrong height.
        EXPECT_EQ(released, plain);
        // The front of what was read is gone.
        EXPECT_EQ(block[0], 0) << "the signature, read first, is still held";
        contracts::release_once(block, size);
    }
}

TEST(HeightmapDecoding, ConvertsInTheFixedOrder) {
    const std::vector<std::uint16_t> samples = {0, 1, 32768, 65534, 65535, 12345};
    // Three columns and two rows: (1, 1) is index 1 * 3 + 1 = 4, the sample 65535, whose height is
    // the minimum plus the whole span.
    const auto heights = decode_heightmap(encode_png16(samples, 3, 2), metadata(3, 2, -10.0, 100.0));
    EXPECT_EQ(heights(0, 0), -10.0);
    EXPECT_EQ(heights(1, 1), -10.0 + 110.0);
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(heights.values()[i], expected_height(samples[i], -10.0, 100.0)) << samples[i];

    // A span whose last sample lands beside the maximum: minimum + span, not the maximum.
    const double minimum = 0.3;
    const double maximum = 0.9;
    const auto odd = decode_heightmap(encode_png16({65535, 0, 1, 65535}, 2, 2), metadata(2, 2, minimum, maximum));
    EXPECT_EQ(odd(0, 0), minimum + (maximum - minimum));
    // Confirms that these two constants do bring out the rounding difference; without it the line
    // above could not tell the fixed order from a clamp to the maximum.
    EXPECT_NE(odd(0, 0), maximum);
}

TEST(HeightmapDecoding, LargeTerrainsConvertLikeSmallOnes) {
    // More samples than distinct values, with every value present.
    const std::uint32_t width = 300;
    // 300 x 300 is 90000 samples, more than the 65536 values that 16 bits can hold.
    const std::uint32_t height = 300;
    std::vector<std::uint16_t> samples(std::size_t{width} * height);
    // The multiplier is odd, so modulo 65536 the first 65536 indices give every value once and the
    // rest repeat some of them.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(i * 40503u);
    const double minimum = -431.25;
    const double maximum = 2917.3;
    const auto heights = decode_heightmap(encode_png16(samples, width, height), metadata(width, height, minimum, maximum));
    for (std::size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(heights.values()[i], expected_height(samples[i], minimum, maximum)) << i;
}

TEST(HeightmapDecoding, RefusesNonFiniteHeights) {
    // Such a range never passes the metadata checks; the decoder still refuses it on its own.
    const double big = std::numeric_limits<double>::max();
    // The span overflows to infinity, so sample 0 becomes 0 times infinity, a NaN, and the others
    // infinity. The widths give 600 and 90000 samples, fewer and more than the distinct values, so
    // both sizes of terrain must refuse.
    for (std::uint32_t width : {2u, 300u})
        EXPECT_EQ(decode_error(encode_png16(ramp(width, 300), width, 300), metadata(width, 300, -big, big)),
                  "Decoded elevations must be finite")
            << width;
}

}  // namespace
}  // namespace veldrane::bundle
