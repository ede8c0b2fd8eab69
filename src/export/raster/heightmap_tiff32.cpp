// The tiff32 heightmap: libtiff lays out the file and writes it through client procedures
// over the descriptor of a contracts::NewFile, so the TIFF is published like every other
// output (temporary name, flushed, no-replace rename). Strips of a few rows are filled from
// world rows and handed over whole; libtiff's messages go to the writer, never to the console.
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/compile_world.hpp"
#include "contracts/files.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/new_file.hpp"
#include "contracts/progress.hpp"
#include "export/raster/heightmap.hpp"

namespace veldrane::exporter {

namespace {

constexpr std::uint64_t SAMPLE_BYTES = sizeof(float);
// Strips of about this size: a few large writes, and small enough for readers that take
// a strip at a time.
constexpr std::uint64_t STRIP_BYTES = std::uint64_t{256} << 10;
// Classic TIFF addresses its file with 32-bit offsets.
constexpr std::uint64_t CLASSIC_TIFF_BYTES = 0xFFFFFFFF;
// Header, directory entries and texts, with room to spare; the strip tables come on top.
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
    // The descriptor stays with its NewFile, which closes it.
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

class TiffWriter {
public:
    TiffWriter(contracts::NewFile& file, bool big_tiff) : target_(file.target()) {
        client_.fd = file.descriptor();
        const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
        if (!options) throw std::bad_alloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &ClientFile::on_error, &client_);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &ClientFile::on_warning, &client_);
        // Little-endian, as this machine's floats, so strips are written as they are held.
        tiff_.reset(TIFFClientOpenExt(target_.c_str(), big_tiff ? "wl8" : "wl", &client_, &ClientFile::read,
                                      &ClientFile::write, &ClientFile::seek, &ClientFile::close, &ClientFile::size,
                                      &ClientFile::map, &ClientFile::unmap, options.get()));
        if (!tiff_) fail("open");
    }

    TIFF* get() const { return tiff_.get(); }

    // A failed write of the file is reported like every failed write, naming the output;
    // anything else libtiff refuses is our own misuse.
    [[noreturn]] void fail(const char* step) const {
        if (client_.error_number != 0) contracts::throw_file_error(client_.error_number, target_);
        throw std::logic_error(std::string("TIFF writer ") + step + ": " + client_.message);
    }
    void check(int status, const char* step) const {
        if (status != 1 || client_.error_number != 0) fail(step);
    }

    // Writes the directory; libtiff has nothing left to write when it is closed afterwards.
    void finish() {
        check(TIFFWriteDirectory(tiff_.get()), "directory");
        tiff_.reset();
        if (client_.error_number != 0) fail("close");
    }

private:
    std::filesystem::path target_;
    ClientFile client_;  // outlives the handle, whose closing may still call it
    std::unique_ptr<TIFF, TiffClose> tiff_;
};

}  // namespace

bool tiff32_needs_big_tiff(std::int64_t points_x, std::int64_t points_z) {
    const auto columns = static_cast<std::uint64_t>(points_x), rows = static_cast<std::uint64_t>(points_z);
    const std::uint64_t strips = (rows + rows_per_strip(points_x) - 1) / rows_per_strip(points_x);
    // Each strip has an offset and a byte count of 4 bytes in the directory.
    const std::uint64_t overhead = DIRECTORY_BYTES + 8 * strips;
    if (overhead >= CLASSIC_TIFF_BYTES) return true;
    if (columns > (CLASSIC_TIFF_BYTES - overhead) / SAMPLE_BYTES) return true;
    return rows > (CLASSIC_TIFF_BYTES - overhead) / (SAMPLE_BYTES * columns);
}

HeightmapSummary write_tiff32(const WorldGrid& grid, const std::filesystem::path& output, bool force_big_tiff) {
    HeightmapSummary summary{grid.points_x(), grid.points_z(), grid.spacing_m(), grid.lowest_m(), grid.highest_m()};
    summary.big_tiff = force_big_tiff || tiff32_needs_big_tiff(summary.points_x, summary.points_z);
    const auto width = static_cast<std::size_t>(summary.points_x);
    const std::uint32_t strip_rows = rows_per_strip(summary.points_x);

    contracts::NewFile file(output);
    TiffWriter writer(file, summary.big_tiff);
    TIFF* tiff = writer.get();
    const std::string description = "Heights of a terrain world's grid vertices in metres, as float32. Row 0 is the "
                                    "north edge, column 0 the west edge; vertices lie spacing_m = " +
                                    contracts::float_text(summary.spacing_m) + " m apart.";
    const std::string software = "veldrane-export " + std::string(compiler::COMPILER_VERSION);
    writer.check(TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(summary.points_x)), "width");
    writer.check(TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(summary.points_z)), "length");
    writer.check(TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1), "samples per pixel");
    writer.check(TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32), "bits per sample");
    writer.check(TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP), "sample format");
    writer.check(TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK), "photometric");
    writer.check(TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG), "planar configuration");
    writer.check(TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE), "compression");
    writer.check(TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, strip_rows), "rows per strip");
    writer.check(TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, description.c_str()), "description");
    writer.check(TIFFSetField(tiff, TIFFTAG_SOFTWARE, software.c_str()), "software");

    std::vector<double> heights(width);
    std::vector<float> strip(static_cast<std::size_t>(strip_rows) * width);
    std::size_t filled = 0;  // rows of the strip
    for (std::int64_t z = 0; z < summary.points_z; ++z) {
        contracts::check_interrupt();
        contracts::progress("writing row", static_cast<std::size_t>(z + 1), static_cast<std::size_t>(summary.points_z));
        grid.row_heights(z, heights.data());
        float* row = strip.data() + filled * width;
        for (std::size_t x = 0; x < width; ++x) row[x] = static_cast<float>(heights[x]);
        if (++filled == strip_rows || z + 1 == summary.points_z) {
            const auto bytes = static_cast<tmsize_t>(filled * width * sizeof(float));
            const auto index = static_cast<std::uint32_t>(z / strip_rows);
            if (TIFFWriteEncodedStrip(tiff, index, strip.data(), bytes) != bytes) writer.fail("strip");
            filled = 0;
        }
    }
    writer.finish();
    contracts::progress("flushing the file to disk");
    file.publish();
    return summary;
}

std::string tiff32_line(const std::filesystem::path& output, const HeightmapSummary& summary) {
    return "Wrote " + output.string() + " (tiff32" + (summary.big_tiff ? ", BigTIFF" : "") + ", " +
           std::to_string(summary.points_x) + " x " + std::to_string(summary.points_z) + " vertices at spacing " +
           contracts::float_text(summary.spacing_m) + " m; heights " + contracts::float_text(summary.lowest_m) +
           " to " + contracts::float_text(summary.highest_m) + " m as float32).";
}

}  // namespace veldrane::exporter
