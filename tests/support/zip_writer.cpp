// The test ZIP writer: local headers, data, optional descriptors, central directory and
// end records, laid out as the PKWARE application note describes.
#include "support/zip_writer.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace veldrane::test_support {

namespace {

constexpr std::uint32_t MASK32 = 0xFFFFFFFF;
// The high byte 3 names Unix as the host system, which is why readers take the upper 16 bits of
// the external attributes as a Unix mode. The low byte 20 stands for version 2.0. Together they
// are 0x0314.
constexpr std::uint16_t UNIX_ZIP20 = (3 << 8) | 20;

// Lowest byte first, as ZIP wants, whatever the host's byte order. Higher bits are dropped without
// an error: 0x12345 is written as 45 23. The two functions below work the same way at their
// widths.
void put16(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 2; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
void put32(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
void put64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Negative window bits (-15) give a bare deflate stream without the zlib header and checksum,
// which is the form a ZIP member holds.
std::string deflate_raw(std::string_view data) {
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
    // The bound covers a single Z_FINISH call, so one call to deflate must reach Z_STREAM_END and
    // no loop is needed.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // The stream is released before the result is tested, so the throw leaks nothing.
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

std::string bzip2(std::string_view data) {
    // bzip2 asks for room of the input plus 1% plus 600 bytes: 1000 bytes of input get 1610. The
    // variable goes in as the room available and comes back as the length written, to which the
    // string is then cut.
    auto capacity = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
    std::string out(capacity, '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &capacity, const_cast<char*>(data.data()),
                                 static_cast<unsigned>(data.size()), 1, 0, 30) != BZ_OK)
        throw std::runtime_error("bzip2");
    out.resize(capacity);
    return out;
}

// The ZIP LZMA layout: encoder version (2 bytes), properties size (2), properties (5),
// then the raw LZMA1 stream.
std::string lzma(std::string_view data, bool end_marker) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 1);
    options.dict_size = 1 << 20;
    // LZMA1 ends its stream with a marker. LZMA1EXT leaves the marker out because ext_flags is
    // zero from the initialisation above, so a decoder has to stop by the uncompressed size
    // instead.
    lzma_filter filters[] = {{end_marker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &options},
                             {LZMA_VLI_UNKNOWN, nullptr}};
    std::uint8_t properties[5];
    if (lzma_properties_encode(&filters[0], properties) != LZMA_OK) throw std::runtime_error("lzma");
    // The last two bytes are the number 5, lowest byte first, and must match the count of property
    // bytes appended next.
    std::string out = {'\x10', '\x02', '\x05', '\x00'};
    out.append(reinterpret_cast<const char*>(properties), 5);

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) throw std::runtime_error("lzma");
    // lzma_code runs once, so the whole stream has to fit here: half as much again as the input,
    // plus 1024 bytes for small inputs. A stream that did not fit would not reach LZMA_STREAM_END
    // and would throw.
    std::string body(data.size() + data.size() / 2 + 1024, '\0');
    stream.next_in = reinterpret_cast<const std::uint8_t*>(data.data());
    stream.avail_in = data.size();
    stream.next_out = reinterpret_cast<std::uint8_t*>(body.data());
    stream.avail_out = body.size();
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    body.resize(stream.total_out);
    lzma_end(&stream);
    if (result != LZMA_STREAM_END) throw std::runtime_error("lzma");
    return out + body;
}

// The inner call with a null buffer yields the starting value of the CRC. crc32_z takes a size_t
// length, so the size is not narrowed to 32 bits.
std::uint32_t crc_of(std::string_view data) {
    return static_cast<std::uint32_t>(
        crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

}  // namespace

ZipEntry zip_entry(std::string name, std::string data, std::uint16_t method) {
    ZipEntry entry;
    entry.name = std::move(name);
    entry.data = std::move(data);
    entry.method = method;
    return entry;
}

std::string compress_member(std::string_view data, std::uint16_t method, bool lzma_end_marker) {
    switch (method) {
        case 8: return deflate_raw(data);
        case 12: return bzip2(data);
        case 14: return lzma(data, lzma_end_marker);
        default: return std::string(data);
    }
}

// Local headers and data go to the archive while the central records gather in a second string,
// appended once the last entry is done. Entries are not checked against one another, so repeated
// names are written as given.
std::string zip_bytes(const std::vector<ZipEntry>& entries, bool zip64_end) {
    std::string archive;
    std::string directory;
    for (const ZipEntry& entry : entries) {
        // A body given by the caller skips compression, while CRC and size still come from data
        // unless they are overridden too. That lets a test pair a broken stream with otherwise
        // consistent headers.
        const std::string body = entry.compressed ? *entry.compressed
                                                  : compress_member(entry.data, entry.method, entry.lzma_end_marker);
        const std::uint32_t crc = entry.crc32.value_or(crc_of(entry.data));
        const std::uint64_t size = entry.declared_size.value_or(entry.data.size());
        // Must be taken before the local header is appended, since the central record points at
        // the header's first byte.
        const std::uint64_t offset = archive.size();
        std::uint16_t flags = entry.flags;
        // These bits are added to the caller's flags, so clearing the field in the entry does not
        // turn them off.
        if (entry.method == 14 && entry.lzma_end_marker) flags |= 0x0002;
        if (entry.data_descriptor) flags |= 0x0008;
        // Versions 4.5, 6.3 and 2.0. Zip64 is tested first, so an LZMA entry with zip64 set
        // declares 45.
        const std::uint16_t needed = entry.zip64 ? 45 : entry.method == 14 ? 63 : 20;

        // The Zip64 extra field puts the uncompressed size first, the reverse of the 32-bit header
        // fields below. Its length of 16 counts the two sizes, without the 4 bytes of tag and
        // length.
        std::string local_extra;
        if (entry.zip64) {
            put16(local_extra, 0x0001);
            put16(local_extra, 16);
            put64(local_extra, entry.data_descriptor ? 0 : size);
            put64(local_extra, entry.data_descriptor ? 0 : body.size());
        }
        // Changes the local header alone; the central directory keeps entry.name, so the two can
        // be made to disagree.
        const std::string& local_name = entry.local_name ? *entry.local_name : entry.name;
        put32(archive, 0x04034b50);
        put16(archive, needed);
        put16(archive, flags);
        put16(archive, entry.method);
        put32(archive, 0x00210000);  // 1980-01-01 00:00
        put32(archive, entry.data_descriptor ? 0 : crc);
        // All ones send the reader to the extra field, so this takes precedence over the zero that
        // announces a descriptor.
        put32(archive, entry.zip64 ? MASK32 : entry.data_descriptor ? 0 : body.size());
        put32(archive, entry.zip64 ? MASK32 : entry.data_descriptor ? 0 : size);
        put16(archive, local_name.size());
        put16(archive, local_extra.size());
        archive += local_name;
        archive += local_extra;
        archive += body;
        // Signature, CRC, compressed size, uncompressed size: 16 bytes, or 24 with the 8-byte
        // sizes of Zip64.
        if (entry.data_descriptor) {
            put32(archive, 0x08074b50);
            put32(archive, crc);
            if (entry.zip64) {
                put64(archive, body.size());
                put64(archive, size);
            } else {
                put32(archive, body.size());
                put32(archive, size);
            }
        }

        // Here the true sizes are written even when a descriptor is used, since the body is
        // already known. The offset makes three 8-byte values, hence 24.
        std::string central_extra;
        if (entry.zip64) {
            put16(central_extra, 0x0001);
            put16(central_extra, 24);
            put64(central_extra, size);
            put64(central_extra, body.size());
            put64(central_extra, offset);
        }
        put32(directory, 0x02014b50);
        put16(directory, UNIX_ZIP20);
        put16(directory, needed);
        put16(directory, flags);
        put16(directory, entry.method);
        put32(directory, 0x00210000);
        put32(directory, crc);
        put32(directory, entry.zip64 ? MASK32 : body.size());
        put32(directory, entry.zip64 ? MASK32 : size);
        put16(directory, entry.name.size());
        put16(directory, central_extra.size());
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, entry.external_attributes);
        put32(directory, entry.zip64 ? MASK32 : offset);
        directory += entry.name;
        directory += central_extra;
    }

    // Taken before the directory is appended, so that it marks the directory's start.
    const std::uint64_t directory_offset = archive.size();
    archive += directory;
    if (zip64_end) {
        const std::uint64_t record_offset = archive.size();
        put32(archive, 0x06064b50);
        // The length leaves out the signature and this field itself: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        put64(archive, 44);
        put16(archive, UNIX_ZIP20);
        put16(archive, 45);
        put32(archive, 0);
        put32(archive, 0);
        put64(archive, entries.size());
        put64(archive, entries.size());
        put64(archive, directory.size());
        put64(archive, directory_offset);
        // The locator sits directly before the classic end record, where readers look for it, and
        // leads back to the Zip64 record.
        put32(archive, 0x07064b50);
        put32(archive, 0);
        put64(archive, record_offset);
        put32(archive, 1);
    }
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    // With the Zip64 record present, all ones in these fields refer the reader to it for counts,
    // size and offset.
    put16(archive, zip64_end ? 0xFFFF : entries.size());
    put16(archive, zip64_end ? 0xFFFF : entries.size());
    put32(archive, zip64_end ? MASK32 : directory.size());
    put32(archive, zip64_end ? MASK32 : directory_offset);
    put16(archive, 0);
    return archive;
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    // A new file rather than a truncated one: ext4 flushes a file truncated and rewritten
    // on close, which makes a sweep of thousands of archives crawl.
    std::filesystem::remove(path);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // One test covers a failed open as well, because the stream stays in its failed state through
    // the write.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries, bool zip64_end) {
    write_bytes(path, zip_bytes(entries, zip64_end));
}

}  // namespace veldrane::test_support
