// libspng's decoder and libtiff's reader on written heightmaps; the package's heights from
// world.json's patch origins and the terrain documents, without the exporter's world grid.
#include "heightmap_reader.hpp"

#include <spng.h>
#include <tiffio.h>

#include <cmath>
#include <memory>
#include <stdexcept>

#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"

namespace veldrane::exporter::testing {

namespace {

// libspng returns 0 on success, so any other status becomes an exception that names the step that
// failed.
void check_png(int status, const char* step) {
    if (status != 0) throw std::runtime_error(std::string("PNG decoder ") + step + ": " + spng_strerror(status));
}

}  // namespace

// Rebuilds the world's heights with z as the row and x as the column. Each patch is copied in at
// its origin, and where two patches hold the same point, the later one in the list wins.
contracts::Grid package_heights(const std::filesystem::path& package) {
    const contracts::Json world = contracts::read_json(package / "world.json");
    const double spacing_m = world.at("spacing_m").as_number();
    const contracts::Json& bounds = world.at("bounds_m");
    // The bounds are divided into steps from 0, and n steps have n + 1 points. Rounding matters
    // because a quotient can fall just short of a whole number: 0.3 / 0.1 gives
    // 2.9999999999999996, which a bare cast would cut to 2. The grid starts as NaN, which equals
    // nothing, so a point left uncovered fails a comparison of heights.
    contracts::Grid heights(static_cast<std::size_t>(std::nearbyint(bounds.at("max_z").as_number() / spacing_m)) + 1,
                            static_cast<std::size_t>(std::nearbyint(bounds.at("max_x").as_number() / spacing_m)) + 1,
                            NAN);
    for (const contracts::Json& patch : world.at("patches").as_array()) {
        // The origin lists x before z, while the grid is indexed by row first. At a spacing of
        // 0.5, an origin of [3, 6] gives x0 = 6 and z0 = 12, and the patch's heights_m[1][2] lands
        // in row 13, column 8.
        const auto x0 = static_cast<std::size_t>(std::nearbyint(patch.at("origin_m")[0].as_number() / spacing_m));
        const auto z0 = static_cast<std::size_t>(std::nearbyint(patch.at("origin_m")[1].as_number() / spacing_m));
        const contracts::Json terrain = contracts::read_json(package / patch.at("terrain").at("path").as_string());
        const contracts::JsonArray& rows = terrain.at("heights_m").as_array();
        for (std::size_t z = 0; z < rows.size(); ++z) {
            const contracts::JsonArray& row = rows[z].as_array();
            for (std::size_t x = 0; x < row.size(); ++x) heights(z0 + z, x0 + x) = row[x].as_number();
        }
    }
    return heights;
}

Png16 read_png16(const std::filesystem::path& path) {
    const std::string bytes = contracts::read_file(path);
    // libspng reads from the caller's buffer without copying it, so bytes is declared before the
    // context and outlives it. The unique_ptr frees the context on the throwing paths too.
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(0), &spng_ctx_free);
    check_png(spng_set_png_buffer(context.get(), bytes.data(), bytes.size()), "buffer");
    spng_ihdr header{};
    check_png(spng_get_ihdr(context.get(), &header), "header");
    // Checked before decoding, because the sample buffer below holds exactly one 16-bit value per
    // pixel.
    if (header.bit_depth != 16 || header.color_type != SPNG_COLOR_TYPE_GRAYSCALE)
        throw std::runtime_error("not a 16-bit grayscale PNG");
    // Widening to size_t first keeps the product from wrapping in 32 bits: 70000 by 70000 is
    // already more than 2^32.
    Png16 png{header.width, header.height, std::vector<std::uint16_t>(std::size_t{header.width} * header.height), {}};
    // SPNG_FMT_PNG keeps the file's own layout but gives 16-bit samples in the host's byte order,
    // so they can be used as uint16_t directly. The length is in bytes, hence the factor 2.
    check_png(spng_decode_image(context.get(), png.samples.data(), png.samples.size() * 2, SPNG_FMT_PNG, 0), "image");
    std::uint32_t count = 0;
    // The first call, with a null array, only asks for the number of texts; the second fills an
    // array of that size. A nonzero status here, as for a file without text, leaves texts empty.
    if (spng_get_text(context.get(), nullptr, &count) == 0) {
        std::vector<spng_text> texts(count);
        check_png(spng_get_text(context.get(), texts.data(), &count), "text");
        for (const spng_text& text : texts) {
            if (text.type != SPNG_TEXT) throw std::runtime_error("a text chunk other than tEXt");
            // The text belongs to the context, which is freed on return, so it is copied by its
            // stated length.
            png.texts.emplace(text.keyword, std::string(text.text, text.length));
        }
    }
    return png;
}

Png8 read_png8(const std::filesystem::path& path) {
    const std::string bytes = contracts::read_file(path);
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(0), &spng_ctx_free);
    check_png(spng_set_png_buffer(context.get(), bytes.data(), bytes.size()), "buffer");
    spng_ihdr header{};
    check_png(spng_get_ihdr(context.get(), &header), "header");
    // The 0 stands for the colour types that are not accepted, such as palette images, and is
    // refused just below.
    const std::uint32_t channels = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE         ? 1
                                   : header.color_type == SPNG_COLOR_TYPE_TRUECOLOR       ? 3
                                   : header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                                                                                          : 0;
    if (header.bit_depth != 8 || channels == 0) throw std::runtime_error("not an 8-bit gray, RGB or RGBA PNG");
    // One byte per channel: a 2 by 2 RGB image needs 2 * 2 * 3 = 12 bytes, so the vector's size is
    // already the byte length for the decoder.
    Png8 png{header.width, header.height, channels,
             std::vector<std::uint8_t>(std::size_t{header.width} * header.height * channels)};
    check_png(spng_decode_image(context.get(), png.samples.data(), png.samples.size(), SPNG_FMT_PNG, 0), "image");
    return png;
}

Tiff32 read_tiff32(const std::filesystem::path& path) {
    // unique_ptr does not call its deleter on a null pointer, so TIFFClose runs only for a file
    // that was opened.
    std::unique_ptr<TIFF, decltype(&TIFFClose)> tiff(TIFFOpen(path.c_str(), "r"), &TIFFClose);
    if (!tiff) throw std::runtime_error("libtiff cannot open " + path.string());
    Tiff32 result;
    std::uint16_t samples = 0, bits = 0, format = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &result.width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &result.height);
    // These tags may be absent, and the Defaulted call then supplies the standard's value. A file
    // without a sample format counts as unsigned integer and is refused below.
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &format);
    if (samples != 1 || bits != 32 || format != SAMPLEFORMAT_IEEEFP) throw std::runtime_error("not a float32 band");
    // Each scanline is read straight into values at row * width, so it must be exactly four bytes
    // per pixel: 68 bytes for a width of 17.
    if (TIFFScanlineSize64(tiff.get()) != std::uint64_t{result.width} * 4) throw std::runtime_error("padded scanlines");
    result.big_tiff = TIFFIsBigTIFF(tiff.get()) != 0;
    if (char* description = nullptr; TIFFGetField(tiff.get(), TIFFTAG_IMAGEDESCRIPTION, &description))
        result.description = description;
    result.values.resize(std::size_t{result.width} * result.height);
    // Rows are read in ascending order, which compressed strips need for sequential decoding.
    for (std::uint32_t row = 0; row < result.height; ++row)
        if (TIFFReadScanline(tiff.get(), result.values.data() + std::size_t{row} * result.width, row) != 1)
            throw std::runtime_error("cannot read row " + std::to_string(row));
    // This moves the handle on to the next image in the file, so it has to come after the tags and
    // rows of the first have been read.
    if (TIFFReadDirectory(tiff.get()) != 0) throw std::runtime_error("more than one image");
    return result;
}

}  // namespace veldrane::exporter::testing
