// libtiff lays out the file and writes it through client procedures over the descriptor of
// an OutputFile, so the TIFF is published like every other output. Rows are gathered into
// strips of a few rows and handed over whole; libtiff's messages go to the writer.
#include "export/raster/geotiff.hpp"

#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "compiler/compile_world.hpp"
#include "contracts/files.hpp"
#include "export/raster/world_frame.hpp"

namespace veldrane::exporter {

namespace {

constexpr std::uint64_t SAMPLE_BYTES = sizeof(float);
// Strips of about this size: a few large writes, and small enough for readers that take
// a strip at a time.
constexpr std::uint64_t STRIP_BYTES = std::uint64_t{256} << 10;
// Classic TIFF addresses its file with 32-bit offsets.
constexpr std::uint64_t CLASSIC_TIFF_BYTES = 0xFFFFFFFF;
// Header, directory entries, texts and GeoTIFF keys, with room to spare; the strip tables
// come on top.
constexpr std::uint64_t DIRECTORY_BYTES = 4096;

std::uint32_t rows_per_strip(std::int64_t points_x) {
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, STRIP_BYTES / (SAMPLE_BYTES * static_cast<std::uint64_t>(points_x))));
}

// The descriptor libtiff writes through, and what went wrong: the errno of a failed call
// and libtiff's first error message.
struct ClientFile {
    int fd = -1;
    int error_number = 0;
    std::string message;

    static tmsize_t read(thandle_t handle, void* bytes, tmsize_t length) {
        auto& file = *static_cast<ClientFile*>(handle);
        ssize_t got;
        do got = ::read(file.fd, bytes, static_cast<std::size_t>(length));
        while (got < 0 && errno == EINTR);
        if (got < 0) file.error_number = errno;
        return got;
    }
    static tmsize_t write(thandle_t handle, void* bytes, tmsize_t length) {
        auto& file = *static_cast<ClientFile*>(handle);
        const char* data = static_cast<const char*>(bytes);
        for (tmsize_t left = length; left > 0;) {
            const ssize_t put = ::write(file.fd, data, static_cast<std::size_t>(left));
            if (put < 0 && errno == EINTR) continue;  // interrupts are checked between rows
            if (put < 0) {
                file.error_number = errno;
                return -1;
            }
            data += put;
            left -= put;
        }
        return length;
    }
    static toff_t seek(thandle_t handle, toff_t offset, int whence) {
        auto& file = *static_cast<ClientFile*>(handle);
        const off_t at = ::lseek(file.fd, static_cast<off_t>(offset), whence);
        if (at < 0) file.error_number = errno;
        return static_cast<toff_t>(at);
    }
    static toff_t size(thandle_t handle) {
        auto& file = *static_cast<ClientFile*>(handle);
        struct stat status {};
        if (::fstat(file.fd, &status) != 0) {
            file.error_number = errno;
            return 0;
        }
        return static_cast<toff_t>(status.st_size);
    }
    // The descriptor stays with its OutputFile, which closes it.
    static int close(thandle_t) { return 0; }
    static int map(thandle_t, void**, toff_t*) { return 0; }
    static void unmap(thandle_t, void*, toff_t) {}

    static int on_error(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
        auto& file = *static_cast<ClientFile*>(user);
        if (file.message.empty()) {
            char text[512];
            std::vsnprintf(text, sizeof text, format, arguments);
            file.message = std::string(module != nullptr ? module : "libtiff") + ": " + text;
        }
        return 1;
    }
    static int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
};

struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

struct FloatTiffWriter::State {
    std::filesystem::path target;
    ClientFile client;  // outlives the handle, whose closing may still call it
    std::unique_ptr<TIFF, TiffClose> tiff;
    std::size_t width = 0;
    std::uint32_t strip_rows = 0;
    std::vector<float> strip;
    std::size_t filled = 0;  // rows of the strip
    std::uint32_t next_strip = 0;

    // A failed write of the file is reported like every failed write, naming the output;
    // anything else libtiff refuses is our own misuse.
    [[noreturn]] void fail(const char* step) const {
        if (client.error_number != 0) contracts::throw_file_error(client.error_number, target);
        throw std::logic_error(std::string("TIFF writer ") + step + ": " + client.message);
    }
    void check(int status, const char* step) const {
        if (status != 1 || client.error_number != 0) fail(step);
    }
    void write_strip() {
        const auto bytes = static_cast<tmsize_t>(filled * width * sizeof(float));
        if (TIFFWriteEncodedStrip(tiff.get(), next_strip, strip.data(), bytes) != bytes) fail("strip");
        ++next_strip;
        filled = 0;
    }
};

bool float_tiff_needs_big_tiff(std::int64_t points_x, std::int64_t points_z) {
    const auto columns = static_cast<std::uint64_t>(points_x), rows = static_cast<std::uint64_t>(points_z);
    const std::uint64_t strips = (rows + rows_per_strip(points_x) - 1) / rows_per_strip(points_x);
    // Each strip has an offset and a byte count of 4 bytes in the directory.
    const std::uint64_t overhead = DIRECTORY_BYTES + 8 * strips;
    if (overhead >= CLASSIC_TIFF_BYTES) return true;
    if (columns > (CLASSIC_TIFF_BYTES - overhead) / SAMPLE_BYTES) return true;
    return rows > (CLASSIC_TIFF_BYTES - overhead) / (SAMPLE_BYTES * columns);
}

FloatTiffWriter::FloatTiffWriter(OutputFile& file, const FloatTiffLayout& layout) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.target = file.target();
    s.client.fd = file.descriptor();
    s.width = static_cast<std::size_t>(layout.points_x);
    s.strip_rows = rows_per_strip(layout.points_x);
    register_geotiff_tags();
    const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &ClientFile::on_error, &s.client);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &ClientFile::on_warning, &s.client);
    // Little-endian, as this machine's floats, so strips are written as they are held.
    s.tiff.reset(TIFFClientOpenExt(s.target.c_str(), layout.big_tiff ? "wl8" : "wl", &s.client, &ClientFile::read,
                                   &ClientFile::write, &ClientFile::seek, &ClientFile::close, &ClientFile::size,
                                   &ClientFile::map, &ClientFile::unmap, options.get()));
    if (!s.tiff) s.fail("open");
    TIFF* tiff = s.tiff.get();
    const std::string software = "veldrane-export " + std::string(compiler::COMPILER_VERSION);
    s.check(TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(layout.points_x)), "width");
    s.check(TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(layout.points_z)), "length");
    s.check(TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1), "samples per pixel");
    s.check(TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32), "bits per sample");
    s.check(TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP), "sample format");
    s.check(TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK), "photometric");
    s.check(TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG), "planar configuration");
    s.check(TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE), "compression");
    s.check(TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, s.strip_rows), "rows per strip");
    s.check(TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, layout.description.c_str()), "description");
    s.check(TIFFSetField(tiff, TIFFTAG_SOFTWARE, software.c_str()), "software");
    if (!set_world_frame(tiff, layout.spacing_m)) s.fail("georeferencing");
    s.strip.resize(static_cast<std::size_t>(s.strip_rows) * s.width);
}

FloatTiffWriter::~FloatTiffWriter() = default;

void FloatTiffWriter::write_row(const float* row) {
    State& s = *state_;
    std::memcpy(s.strip.data() + s.filled * s.width, row, s.width * sizeof(float));
    if (++s.filled == s.strip_rows) s.write_strip();
}

void FloatTiffWriter::finish() {
    State& s = *state_;
    if (s.filled > 0) s.write_strip();
    // Writes the directory; libtiff has nothing left to write when it is closed afterwards.
    s.check(TIFFWriteDirectory(s.tiff.get()), "directory");
    s.tiff.reset();
    if (s.client.error_number != 0) s.fail("close");
}

}  // namespace veldrane::exporter
