// The png16 heightmap: libspng's progressive encoder takes one world row at a time and hands
// its chunks to a block buffer in front of the new file, so neither the image nor the file
// is held whole.
#include <spng.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile_world.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/new_file.hpp"
#include "contracts/progress.hpp"
#include "export/block_writer.hpp"
#include "export/raster/heightmap.hpp"

namespace veldrane::exporter {

namespace {

constexpr double SAMPLE_MAX = 65535.0;
constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 20;

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// Bytes from the encoder, gathered into blocks for the new file. A failure of the file (or
// an interrupt) cannot pass through the C library: it is kept here, the encoder is told of
// an I/O error, and the failure is raised again once the encoder has returned.
class Sink {
public:
    explicit Sink(contracts::NewFile& file) : out_(file, BLOCK_BYTES) {}

    static int write(spng_ctx*, void* user, void* bytes, std::size_t length) {
        auto& sink = *static_cast<Sink*>(user);
        try {
            sink.out_.put(std::string_view(static_cast<const char*>(bytes), length));
            return 0;
        } catch (...) {
            sink.failure_ = std::current_exception();
            return SPNG_IO_ERROR;
        }
    }

    void flush() { out_.flush(); }

    // Raises a failure of the file, else reports a fault of the encoder (our own misuse: the
    // image is always well formed).
    void check(int status, const char* step) const {
        if (failure_) std::rethrow_exception(failure_);
        if (status != 0) throw std::logic_error(std::string("PNG encoder ") + step + ": " + spng_strerror(status));
    }

private:
    BlockWriter out_;
    std::exception_ptr failure_;
};

spng_text text_chunk(const char* keyword, std::string& text) {
    spng_text chunk{};
    std::snprintf(chunk.keyword, sizeof chunk.keyword, "%s", keyword);
    chunk.type = SPNG_TEXT;
    chunk.length = text.size();
    chunk.text = text.data();
    return chunk;
}

}  // namespace

std::uint16_t png16_sample(double height_m, double lowest_m, double highest_m) {
    if (!(highest_m > lowest_m)) return 0;
    // h <= highest gives a quotient of at most exactly 1, so the sample stays within 65535.
    return static_cast<std::uint16_t>(std::nearbyint((height_m - lowest_m) / (highest_m - lowest_m) * SAMPLE_MAX));
}

HeightmapSummary write_png16(const WorldGrid& grid, const std::filesystem::path& output) {
    const HeightmapSummary summary{grid.points_x(), grid.points_z(), grid.spacing_m(), grid.lowest_m(),
                                   grid.highest_m()};
    const auto width = static_cast<std::size_t>(summary.points_x);

    contracts::NewFile file(output);
    Sink sink(file);
    std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) throw std::bad_alloc();
    spng_ctx* png = context.get();
    sink.check(spng_set_png_stream(png, &Sink::write, &sink), "stream");
    // Heights change smoothly from row to row: the Up filter and a light deflate level take a
    // quarter of the time of the adaptive filters at the default level, for about a fifth more
    // bytes, and beat Paeth in both (bench/export_bench's world and the example world).
    sink.check(spng_set_option(png, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP), "filter");
    sink.check(spng_set_option(png, SPNG_IMG_COMPRESSION_LEVEL, 3), "compression level");
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(summary.points_x);
    header.height = static_cast<std::uint32_t>(summary.points_z);
    header.bit_depth = 16;
    header.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    sink.check(spng_set_ihdr(png, &header), "header");

    // The scale as the shortest texts that read back as the same doubles.
    std::string texts[] = {contracts::float_text(summary.lowest_m),
                           contracts::float_text(summary.highest_m),
                           contracts::float_text(summary.spacing_m),
                           std::to_string(summary.points_x),
                           std::to_string(summary.points_z),
                           "Heights of a terrain world's grid vertices in metres: height_m = lowest_m + sample / 65535 * "
                           "(highest_m - lowest_m). Row 0 is the north edge, column 0 the west edge; vertices lie "
                           "spacing_m apart.",
                           "veldrane-export " + std::string(compiler::COMPILER_VERSION)};
    spng_text chunks[] = {text_chunk("lowest_m", texts[0]), text_chunk("highest_m", texts[1]),
                          text_chunk("spacing_m", texts[2]), text_chunk("points_x", texts[3]),
                          text_chunk("points_z", texts[4]), text_chunk("Description", texts[5]),
                          text_chunk("Software", texts[6])};
    sink.check(spng_set_text(png, chunks, std::size(chunks)), "text");

    sink.check(spng_encode_image(png, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE),
               "start");
    std::vector<double> heights(width);
    std::vector<std::uint16_t> samples(width);
    for (std::int64_t z = 0; z < summary.points_z; ++z) {
        contracts::check_interrupt();
        contracts::progress("writing row", static_cast<std::size_t>(z + 1), static_cast<std::size_t>(summary.points_z));
        grid.row_heights(z, heights.data());
        for (std::size_t x = 0; x < width; ++x) samples[x] = png16_sample(heights[x], summary.lowest_m, summary.highest_m);
        // Every row but the last returns 0; the last returns SPNG_EOI once the file is finished.
        const int expected = z + 1 == summary.points_z ? SPNG_EOI : 0;
        const int status = spng_encode_row(png, samples.data(), width * sizeof(std::uint16_t));
        sink.check(status == expected ? 0 : (status != 0 ? status : SPNG_EINTERNAL), "row");
    }
    sink.flush();
    contracts::progress("flushing the file to disk");
    file.publish();
    return summary;
}

std::string png16_line(const std::filesystem::path& output, const HeightmapSummary& summary) {
    return "Wrote " + output.string() + " (png16, " + std::to_string(summary.points_x) + " x " +
           std::to_string(summary.points_z) + " vertices at spacing " + contracts::float_text(summary.spacing_m) +
           " m; sample 0 is " + contracts::float_text(summary.lowest_m) + " m, 65535 is " +
           contracts::float_text(summary.highest_m) + " m).";
}

}  // namespace veldrane::exporter
