// A kit's files go straight into the stage: created exclusively, written in blocks of a
// mebibyte, closed with its result checked. An encoder's failure to write cannot pass through
// the C library, so it is kept and raised again once the encoder has returned.
#include "export/kits/kit_files.hpp"

#include <fcntl.h>
#include <spng.h>

#include <bit>
#include <cerrno>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "contracts/files.hpp"
#include "contracts/interrupt.hpp"

namespace veldrane::exporter {

namespace {

constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 20;

class StageFile {
public:
    explicit StageFile(std::filesystem::path path)
        : path_(std::move(path)), fd_(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)) {
        if (fd_.get() < 0) contracts::throw_file_error(errno, path_);
        block_.reserve(BLOCK_BYTES);
    }

    void put(std::string_view bytes) {
        if (block_.size() + bytes.size() > BLOCK_BYTES) flush();
        if (bytes.size() >= BLOCK_BYTES) {
            write_out(bytes);
        } else {
            block_.append(bytes);
        }
    }

    std::uint64_t close() {
        flush();
        if (fd_.close_checked() != 0) contracts::throw_file_error(errno, path_);
        return written_;
    }

private:
    void flush() {
        write_out(block_);
        block_.clear();
    }
    void write_out(std::string_view bytes) {
        contracts::check_interrupt();
        contracts::write_all(fd_.get(), bytes, path_);
        written_ += bytes.size();
    }

    std::filesystem::path path_;
    contracts::FileDescriptor fd_;
    std::string block_;
    std::uint64_t written_ = 0;
};

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

struct PngSink {
    StageFile* file = nullptr;
    std::exception_ptr failure;

    static int write(spng_ctx*, void* user, void* bytes, std::size_t length) {
        auto& sink = *static_cast<PngSink*>(user);
        try {
            sink.file->put(std::string_view(static_cast<const char*>(bytes), length));
            return 0;
        } catch (...) {
            sink.failure = std::current_exception();
            return SPNG_IO_ERROR;
        }
    }

    // Raises the file's failure, else reports the encoder's: our own misuse, the images are
    // always well formed.
    void check(int status, const char* step) const {
        if (failure) std::rethrow_exception(failure);
        if (status != 0) throw std::logic_error(std::string("PNG encoder ") + step + ": " + spng_strerror(status));
    }
};

}  // namespace

std::uint64_t write_kit_png(const std::filesystem::path& path, const void* pixels, std::int64_t width,
                            std::int64_t height, PngPixels kind) {
    StageFile file(path);
    PngSink sink{&file, {}};
    std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) throw std::bad_alloc();
    spng_ctx* png = context.get();
    sink.check(spng_set_png_stream(png, &PngSink::write, &sink), "stream");
    // As the png16 heightmap: heights and weights change smoothly from row to row, and the Up
    // filter at a light deflate level is fast and small for them.
    sink.check(spng_set_option(png, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP), "filter");
    sink.check(spng_set_option(png, SPNG_IMG_COMPRESSION_LEVEL, 3), "compression level");
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(width);
    header.height = static_cast<std::uint32_t>(height);
    header.bit_depth = kind == PngPixels::gray16 ? 16 : 8;
    header.color_type = kind == PngPixels::rgba8 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_GRAYSCALE;
    sink.check(spng_set_ihdr(png, &header), "header");
    const std::size_t bytes_per_pixel = kind == PngPixels::gray8 ? 1 : kind == PngPixels::gray16 ? 2 : 4;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bytes_per_pixel;
    // SPNG_FMT_PNG takes 16-bit samples in host order.
    sink.check(spng_encode_image(png, pixels, bytes, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), "image");
    return file.close();
}

std::uint64_t write_kit_raw16(const std::filesystem::path& path, const std::uint16_t* samples, std::size_t count) {
    StageFile file(path);
    if constexpr (std::endian::native == std::endian::little) {
        file.put(std::string_view(reinterpret_cast<const char*>(samples), count * sizeof(std::uint16_t)));
    } else {
        std::string bytes(count * 2, '\0');
        for (std::size_t i = 0; i < count; ++i) {
            bytes[2 * i] = static_cast<char>(samples[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(samples[i] >> 8);
        }
        file.put(bytes);
    }
    return file.close();
}

std::uint64_t write_kit_text(const std::filesystem::path& path, std::string_view bytes) {
    StageFile file(path);
    file.put(bytes);
    return file.close();
}

}  // namespace veldrane::exporter
