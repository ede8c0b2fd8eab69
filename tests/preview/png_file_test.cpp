#include "preview/png_file.hpp"

#include <gtest/gtest.h>
#include <spng.h>

#include <sys/stat.h>

#include <filesystem>

#include "contracts/files.hpp"
#include "support/scratch_directory.hpp"

namespace veldrane::preview {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> entries(const fs::path& directory) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
    return names;
}

TEST(PngFile, EncodesTheImageExactly) {
    Image image(3, 2);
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

TEST(PngFile, PublishesOnlyOntoANewName) {
    test_support::ScratchDirectory scratch;
    const fs::path target = scratch / "world.png";
    publish_new_file(target, "picture");
    EXPECT_EQ(contracts::read_file(target), "picture");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0666 & ~mask));  // not mkstemp's private mode

    // An existing name is never replaced, and the temporary file goes.
    EXPECT_THROW(publish_new_file(target, "other"), fs::filesystem_error);
    EXPECT_EQ(contracts::read_file(target), "picture");
    EXPECT_EQ(entries(scratch.path()), std::vector<fs::path>{"world.png"});
    // A directory that is not there is a file-system error naming it.
    EXPECT_THROW(publish_new_file(scratch / "missing" / "x.png", "x"), fs::filesystem_error);
}

}  // namespace
}  // namespace veldrane::preview
