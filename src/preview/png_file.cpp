// PNG encoding through libspng into memory.
#include "preview/png_file.hpp"

#include <spng.h>
#include <stdlib.h>

#include <memory>
#include <new>
#include <stdexcept>

namespace veldrane::preview {

namespace {

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

void check(int status, const char* step) {
    if (status == 0) return;
    // Memory can run short for the encoder or its deflate stream; any other failure is our
    // own misuse, since the image is always well formed.
    if (status == SPNG_EMEM || status == SPNG_EZLIB_INIT) throw std::bad_alloc();
    throw std::logic_error(std::string("PNG encoder ") + step + ": " + spng_strerror(status));
}

}  // namespace

std::string encode_png(const Image& image) {
    std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) throw std::bad_alloc();
    check(spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1), "buffer");
    // One filter and a light deflate level: a third of the default's time for 17% more bytes
    // (bench/preview_bench).
    check(spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_PAETH), "filter");
    check(spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, 3), "compression level");
    spng_ihdr header{};
    header.width = image.width;
    header.height = image.height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    check(spng_set_ihdr(context.get(), &header), "header");
    check(spng_encode_image(context.get(), image.rgb.data(), image.rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
          "image");
    std::size_t length = 0;
    int status = 0;
    std::unique_ptr<void, decltype(&::free)> buffer(spng_get_png_buffer(context.get(), &length, &status), &::free);
    check(status, "output");
    return std::string(static_cast<const char*>(buffer.get()), length);
}

}  // namespace veldrane::preview
