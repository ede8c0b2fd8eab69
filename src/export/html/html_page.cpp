// The page is its skeleton (html/page.html) with its places filled in order: the title, the
// style, the world's description as JSON, its binary data compressed with zlib and written as
// base64, three.js's licence and the scripts. The JSON and the title are escaped so that no
// text of the package can end their elements.
#include "export/html/html_page.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "contracts/error.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/new_file.hpp"
#include "contracts/progress.hpp"
#include "export/html/html_assets.hpp"
#include "export/html/html_data.hpp"

namespace veldrane::exporter {

namespace {

constexpr std::array<std::string_view, 6> PLACES = {"@TITLE@", "@STYLE@", "@WORLD@", "@DATA@", "@LICENSE@", "@SCRIPTS@"};
// Base64 is written in pieces of this many input bytes (a multiple of 3).
constexpr std::size_t BASE64_PIECE = std::size_t{3} << 20;
// Heights change little from one vertex to the next, and sources' heights come from 16-bit
// samples: the fastest level already more than halves the data.
constexpr int COMPRESSION_LEVEL = 1;
constexpr std::size_t DEFLATE_PIECE = std::size_t{4} << 20;

std::string html_text(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// JSON inside a <script> element: '<' only occurs inside strings, where \u003c means the same.
std::string script_json(const contracts::Json& value) {
    std::string text = contracts::json_bytes(value);
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '<') escaped += "\\u003c";
        else escaped += c;
    }
    return escaped;
}

std::string base64(std::string_view bytes) {
    static constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto byte = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        text += {DIGITS[group >> 18], DIGITS[(group >> 12) & 63], DIGITS[(group >> 6) & 63], DIGITS[group & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned group = byte(i) << 16;
        text += {DIGITS[group >> 18], DIGITS[(group >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned group = byte(i) << 16 | byte(i + 1) << 8;
        text += {DIGITS[group >> 18], DIGITS[(group >> 12) & 63], DIGITS[(group >> 6) & 63], '='};
    }
    return text;
}

// The bytes in zlib's format (what a browser's DecompressionStream("deflate") reads), made
// piece by piece so that an interrupt is honoured.
std::string zlib_compressed(std::string_view bytes) {
    z_stream stream{};
    if (deflateInit(&stream, COMPRESSION_LEVEL) != Z_OK) throw std::bad_alloc();
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int status = Z_OK;
    for (std::size_t at = 0; status == Z_OK;) {
        contracts::check_interrupt();
        const std::size_t piece = std::min(DEFLATE_PIECE, bytes.size() - at);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
        stream.avail_in = static_cast<uInt>(piece);
        at += piece;
        status = deflate(&stream, at == bytes.size() ? Z_FINISH : Z_NO_FLUSH);
    }
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::logic_error("deflate did not finish within its bound");
    return out;
}

class PageWriter {
public:
    explicit PageWriter(contracts::NewFile& file) : file_(file) {}
    // Writes the skeleton up to the next place, which must be `place`.
    void to(std::string_view place) {
        const std::size_t at = PAGE_HTML.find(place, position_);
        if (at == std::string_view::npos) throw std::logic_error("page skeleton without " + std::string(place));
        write(PAGE_HTML.substr(position_, at - position_));
        position_ = at + place.size();
    }
    void write(std::string_view bytes) {
        file_.write(bytes);
        bytes_ += bytes.size();
    }
    void finish() { write(PAGE_HTML.substr(position_)); }
    std::uint64_t bytes() const { return bytes_; }

private:
    contracts::NewFile& file_;
    std::size_t position_ = 0;
    std::uint64_t bytes_ = 0;
};

// The most characters of base64 that `data_bytes` of page data may take once compressed.
std::uint64_t page_data_text_bound(std::uint64_t data_bytes) {
    z_stream stream{};
    if (deflateInit(&stream, COMPRESSION_LEVEL) != Z_OK) throw std::bad_alloc();
    const std::uint64_t compressed = deflateBound(&stream, static_cast<uLong>(data_bytes));
    deflateEnd(&stream);
    return (compressed + 2) / 3 * 4;
}

}  // namespace

HtmlSummary write_html(const World& world, const std::filesystem::path& output, std::uint64_t max_vertices) {
    contracts::progress("planning the page");
    const PagePlan plan = plan_page(world, max_vertices);
    const std::uint64_t text = page_data_text_bound(plan.data_bytes);
    contracts::require(text <= MAX_PAGE_DATA_TEXT, [&] {
        return "The page's data could take " + std::to_string(text) +
               " characters of base64, more than a browser holds in one string (" + std::to_string(MAX_PAGE_DATA_TEXT) + ")";
    });
    const PageData data = page_data(world, plan);
    contracts::progress("compressing the page's data");
    const std::string compressed = zlib_compressed(data.binary);
    contracts::NewFile file(output);
    PageWriter page(file);
    contracts::progress("writing the page");
    page.to(PLACES[0]);
    page.write(html_text(world.name + " - veldrane-export"));
    page.to(PLACES[1]);
    page.write(PAGE_CSS);
    page.to(PLACES[2]);
    page.write(script_json(data.description));
    page.to(PLACES[3]);
    const std::string_view binary = compressed;
    for (std::size_t at = 0; at < binary.size(); at += BASE64_PIECE) {
        contracts::check_interrupt();
        page.write(base64(binary.substr(at, BASE64_PIECE)));
    }
    page.to(PLACES[4]);
    page.write(THREE_LICENSE);
    page.to(PLACES[5]);
    for (const std::string_view script : {THREE_JS, ORBIT_CONTROLS_JS, PAGE_JS}) {
        page.write(script);
        page.write("\n;\n");  // each script ends its last statement, whatever its last line holds
    }
    page.finish();
    contracts::progress("flushing the file to disk");
    file.publish();
    return {page.bytes(), world.grid.patches().size(), data.stride, data.drawn_columns, data.drawn_rows,
            data.terrain_triangles, data.scenery_items};
}

}  // namespace veldrane::exporter
