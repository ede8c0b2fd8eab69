// Writing package documents. A heightfield holds up to sixteen million numbers: its text
// is never held whole but made row by row into one buffer that every heightfield reuses, and
// hashed and written in pieces small enough to stay in the processor's cache meanwhile.
#include "compiler/package_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "contracts/digest.hpp"
#include "contracts/files.hpp"
#include "contracts/float_text_cache.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/schema_catalog.hpp"

namespace veldrane::compiler {

namespace fs = std::filesystem;
using contracts::Json;
using contracts::JsonObject;

namespace {

constexpr std::size_t CHUNK_BYTES = 256 << 10;
// Each number needs at most MAX_FLOAT_TEXT bytes and one separator; a row's brackets two.
constexpr std::size_t TEXT_BUFFER_BYTES = CHUNK_BYTES + 2 * contracts::MAX_FLOAT_TEXT + 4;

// A new file in the stage, fed in pieces that are hashed as they are written.
class DigestingFile {
public:
    explicit DigestingFile(fs::path path)
        : path_(std::move(path)), file_(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)) {
        if (file_.get() < 0) contracts::throw_file_error(errno, path_);
    }

    void put(std::string_view bytes) {
        digest_.update(bytes);
        contracts::write_all(file_.get(), bytes, path_);
    }

    std::string finish() {
#if defined(__linux__)
        // Start writing the file back now, while the package is validated: publication's flush
        // then finds it on the disk instead of waiting for all of it. Only a hint; a failure
        // here changes nothing that publication does not check.
        ::sync_file_range(file_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
        if (file_.close_checked() != 0) contracts::throw_file_error(errno, path_);
        return digest_.finish();
    }

private:
    fs::path path_;
    contracts::FileDescriptor file_;
    contracts::Sha256 digest_;
};

// The canonical text of a heightfield document whose "heights_m" is empty, with the rows
// of `heights` spliced in there.
void put_heightfield(DigestingFile& file, const Json& document, const contracts::Grid& heights, char* buffer,
                     contracts::FloatTextCache& texts, const PackageWriter::RowObserver& observe) {
    const std::string frame = contracts::json_bytes(document);
    static constexpr std::string_view SLOT = "\"heights_m\":[]";
    const std::size_t rows_at = frame.find(SLOT) + SLOT.size() - 1;

    file.put(std::string_view(frame).substr(0, rows_at));
    char* const start = buffer;
    char* const flush_at = start + CHUNK_BYTES;
    char* out = start;
    for (std::size_t z = 0; z < heights.rows(); ++z) {
        if (z > 0) *out++ = ',';
        *out++ = '[';
        const double* row = heights.row(z);
        for (std::size_t x = 0; x < heights.columns(); ++x) {
            if (x > 0) *out++ = ',';
            out = texts.write(out, row[x]);
            if (out >= flush_at) {
                contracts::check_interrupt();
                file.put(std::string_view(start, static_cast<std::size_t>(out - start)));
                out = start;
            }
        }
        *out++ = ']';
        if (observe) observe(row);
    }
    file.put(std::string_view(start, static_cast<std::size_t>(out - start)));
    file.put(std::string_view(frame).substr(rows_at));
}

}  // namespace

PackageWriter::PackageWriter(fs::path root, int version)
    : root_(std::move(root)), schema_file_("world-v" + std::to_string(version) + ".schema.json") {}

Json PackageWriter::write_document(std::string_view relative, const Json& document, std::string_view definition,
                                   const contracts::Grid* rows, const RowObserver& observe) {
    contracts::validate_schema(document, schema_file_ + "#" + std::string(definition), relative);
    const fs::path path = root_ / fs::path(relative);
    fs::create_directories(path.parent_path());
    DigestingFile file(path);
    if (rows) {
        // Left unfilled: every byte is written before it is read.
        if (text_buffer_.empty()) text_buffer_.resize(TEXT_BUFFER_BYTES);
        put_heightfield(file, document, *rows, text_buffer_.data(), float_texts_, observe);
    } else {
        file.put(contracts::json_bytes(document));
    }
    Json reference = JsonObject{{"path", relative}, {"sha256", file.finish()}};
    return reference;
}

Json PackageWriter::write(std::string_view relative, const Json& document, std::string_view definition) {
    return write_document(relative, document, definition, nullptr, {});
}

Json PackageWriter::write_heightfield(std::string_view relative, const Json& document, const contracts::Grid& heights,
                                      const RowObserver& observe) {
    return write_document(relative, document, "terrain", &heights, observe);
}

}  // namespace veldrane::compiler
