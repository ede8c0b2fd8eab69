/*
 * Encodes a 3 by 2 image and has libspng read it back; size and every pixel byte must match.
 */
#include "preview/png_file.hpp"

#include <gtest/gtest.h>
#include <spng.h>

namespace veldrane::preview {
namespace {

TEST(PngFile, EncodesTheImageExactly) {
    Image image(3, 2);
    // Past 255 the values wrap, i = 7 giving 281 and so 25, but no two bytes are equal, so swapped
    // channels or rows would show.
    for (std::size_t i = 0; i < image.rgb.size(); ++i) image.rgb[i] = static_cast<std::uint8_t>(40 * i + 1);
    const std::string png = encode_png(image);
    EXPECT_EQ(encode_png(image), png);

    spng_ctx* decoder = spng_ctx_new(0);
    ASSERT_EQ(spng_set_png_buffer(decoder, png.data(), png.size()), 0);
    spng_ihdr header{};
    ASSERT_EQ(spng_get_ihdr(decoder, &header), 0);
    EXPECT_EQ(header.width, 3u);
    EXPECT_EQ(header.height, 2u);
    std::vector<std::uint8_t> decoded(image.rgb.size());
    ASSERT_EQ(spng_decode_image(decoder, decoded.data(), decoded.size(), SPNG_FMT_RGB8, 0), 0);
    spng_ctx_free(decoder);
    EXPECT_EQ(decoded, image.rgb);
}

}  // namespace
}  // namespace veldrane::preview
