// libspng's progressive encoder takes one row at a time and hands its chunks to a block
// buffer in front of the file. A failure of the file (or an interrupt) cannot pass through
// the C library: it is kept, the encoder is told of an I/O error, and the failure is raised
// again once the encoder has returned.
#include "export/raster/png_writer.hpp"

#include <spng.h>

#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <string_view>

#include "export/block_writer.hpp"

namespace veldrane::exporter {

namespace {

constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 20;

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

}  // namespace

std::size_t png_pixel_bytes(PngPixels pixels) {
    switch (pixels) {
        case PngPixels::gray8: return 1;
        case PngPixels::rgb8: return 3;
        case PngPixels::rgba8: return 4;
        case PngPixels::gray16: return 2;
    }
    return 1;
}

struct PngWriter::State {
    explicit State(OutputFile& file) : out(file, BLOCK_BYTES) {}

    BlockWriter out;
    std::exception_ptr failure;
    std::unique_ptr<spng_ctx, ContextFree> context;
    std::vector<std::pair<std::string, std::string>> texts;  // the chunks point into these
    std::size_t row_bytes = 0;
    std::int64_t rows_left = 0;

    static int write(spng_ctx*, void* user, void* bytes, std::size_t length) {
        auto& state = *static_cast<State*>(user);
        try {
            state.out.put(std::string_view(static_cast<const char*>(bytes), length));
            return 0;
        } catch (...) {
            state.failure = std::current_exception();
            return SPNG_IO_ERROR;
        }
    }

    // Raises a failure of the file, else reports a fault of the encoder (our own misuse: the
    // image is always well formed).
    void check(int status, const char* step) const {
        if (failure) std::rethrow_exception(failure);
        if (status != 0) throw std::logic_error(std::string("PNG encoder ") + step + ": " + spng_strerror(status));
    }
};

PngWriter::PngWriter(OutputFile& file, std::int64_t width, std::int64_t height, PngPixels pixels,
                     std::vector<std::pair<std::string, std::string>> texts)
    : state_(std::make_unique<State>(file)) {
    State& s = *state_;
    s.context.reset(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!s.context) throw std::bad_alloc();
    spng_ctx* png = s.context.get();
    s.row_bytes = static_cast<std::size_t>(width) * png_pixel_bytes(pixels);
    s.rows_left = height;
    s.check(spng_set_png_stream(png, &State::write, &s), "stream");
    // No filter and deflate's fastest level: the images of a world at the budget (weight maps
    // mostly runs of one value, smooth normals and shading) then take about half the time of
    // the Up filter at level 3, for about 1.5 times the bytes (bench/export_bench).
    s.check(spng_set_option(png, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE), "filter");
    s.check(spng_set_option(png, SPNG_IMG_COMPRESSION_LEVEL, 1), "compression level");
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(width);
    header.height = static_cast<std::uint32_t>(height);
    header.bit_depth = pixels == PngPixels::gray16 ? 16 : 8;
    header.color_type = pixels == PngPixels::rgb8    ? SPNG_COLOR_TYPE_TRUECOLOR
                        : pixels == PngPixels::rgba8 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
                                                     : SPNG_COLOR_TYPE_GRAYSCALE;
    s.check(spng_set_ihdr(png, &header), "header");
    s.texts = std::move(texts);
    if (!s.texts.empty()) {
        std::vector<spng_text> chunks(s.texts.size());
        for (std::size_t i = 0; i < s.texts.size(); ++i) {
            std::snprintf(chunks[i].keyword, sizeof chunks[i].keyword, "%s", s.texts[i].first.c_str());
            chunks[i].type = SPNG_TEXT;
            chunks[i].length = s.texts[i].second.size();
            chunks[i].text = s.texts[i].second.data();
        }
        s.check(spng_set_text(png, chunks.data(), static_cast<std::uint32_t>(chunks.size())), "text");
    }
    s.check(spng_encode_image(png, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE), "start");
}

PngWriter::~PngWriter() = default;

void PngWriter::write_row(const void* row) {
    State& s = *state_;
    if (s.rows_left <= 0) throw std::logic_error("PNG encoder: a row beyond the image");
    // Every row but the last returns 0; the last returns SPNG_EOI once the file is finished.
    const int expected = --s.rows_left == 0 ? SPNG_EOI : 0;
    const int status = spng_encode_row(s.context.get(), row, s.row_bytes);
    s.check(status == expected ? 0 : (status != 0 ? status : SPNG_EINTERNAL), "row");
}

void PngWriter::finish() {
    State& s = *state_;
    if (s.rows_left != 0) throw std::logic_error("PNG encoder: rows missing");
    s.out.flush();
}

}  // namespace veldrane::exporter
