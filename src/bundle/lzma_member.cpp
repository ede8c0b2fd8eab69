// LZMA members through liblzma's raw LZMA1 decoder, told the declared size so that it
// stops there and accepts an end marker only right after it.
#include "bundle/lzma_member.hpp"

#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "bundle/zip_directory.hpp"

namespace veldrane::bundle {

namespace {

constexpr std::size_t HEADER_SIZE = 4;
constexpr std::size_t PROPERTIES_SIZE = 5;
constexpr std::size_t INPUT_BLOCK = 65536;

class LzmaStream {
public:
    LzmaStream() = default;
    ~LzmaStream() { lzma_end(&stream_); }
    LzmaStream(const LzmaStream&) = delete;
    LzmaStream& operator=(const LzmaStream&) = delete;
    lzma_stream* get() { return &stream_; }

private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

// Reads exactly size bytes, or fails as data that ends early.
void read_exactly(const CompressedSource& source, char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t n = source(out + done, size - done);
        if (n == 0) throw ZipFormatError("LZMA data ends early");
        done += n;
    }
}

lzma_options_lzma decode_properties(const unsigned char* properties, std::size_t declared_size) {
    lzma_filter filter{LZMA_FILTER_LZMA1, nullptr};
    if (lzma_properties_decode(&filter, nullptr, properties, PROPERTIES_SIZE) != LZMA_OK)
        throw ZipFormatError("LZMA properties are invalid");
    lzma_options_lzma options{};
    const auto* decoded = static_cast<const lzma_options_lzma*>(filter.options);
    options.dict_size = decoded->dict_size;
    options.lc = decoded->lc;
    options.lp = decoded->lp;
    options.pb = decoded->pb;
    std::free(filter.options);
    // No match reaches further back than the data so far, so a dictionary larger than the
    // declared size is never used: bounding it keeps a hostile header from reserving gigabytes.
    const std::uint64_t needed = std::max<std::uint64_t>(declared_size, LZMA_DICT_SIZE_MIN);
    options.dict_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(options.dict_size, needed));
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options.ext_size_low = static_cast<std::uint32_t>(declared_size);
    options.ext_size_high = static_cast<std::uint32_t>(std::uint64_t{declared_size} >> 32);
    return options;
}

}  // namespace

void decode_lzma_member(const CompressedSource& source, char* out, std::size_t declared_size) {
    std::array<unsigned char, HEADER_SIZE + PROPERTIES_SIZE> header{};
    read_exactly(source, reinterpret_cast<char*>(header.data()), HEADER_SIZE);
    if ((header[2] | (header[3] << 8)) != PROPERTIES_SIZE) throw ZipFormatError("LZMA properties are invalid");
    read_exactly(source, reinterpret_cast<char*>(header.data() + HEADER_SIZE), PROPERTIES_SIZE);
    lzma_options_lzma options = decode_properties(header.data() + HEADER_SIZE, declared_size);

    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    LzmaStream stream;
    lzma_stream* z = stream.get();
    switch (lzma_raw_decoder(z, filters)) {
        case LZMA_OK: break;
        case LZMA_MEM_ERROR: throw std::bad_alloc();
        default: throw ZipFormatError("LZMA properties are invalid");
    }

    std::array<char, INPUT_BLOCK> input{};
    bool input_ended = false;
    z->next_out = reinterpret_cast<std::uint8_t*>(out);
    z->avail_out = declared_size;
    for (;;) {
        if (z->avail_in == 0 && !input_ended) {
            const std::size_t n = source(input.data(), input.size());
            input_ended = n == 0;
            z->next_in = reinterpret_cast<const std::uint8_t*>(input.data());
            z->avail_in = n;
        }
        const lzma_ret result = lzma_code(z, input_ended ? LZMA_FINISH : LZMA_RUN);
        if (result == LZMA_STREAM_END) break;
        if (result == LZMA_MEM_ERROR) throw std::bad_alloc();
        if (result == LZMA_DATA_ERROR) throw ZipFormatError("LZMA data is damaged or longer than declared");
        // liblzma reports a lack of progress with all input given as a buffer error.
        if (result == LZMA_BUF_ERROR) throw ZipFormatError("LZMA data ends early");
        if (result != LZMA_OK) throw ZipFormatError("LZMA data cannot be decoded");
    }
    if (z->total_out != declared_size) throw ZipFormatError("LZMA data ends early");
    // Compressed bytes left after the stream's end would be data nobody decodes.
    char probe = 0;
    if (z->avail_in != 0 || (!input_ended && source(&probe, 1) != 0))
        throw ZipFormatError("LZMA data continues past the declared size");
}

}  // namespace veldrane::bundle
