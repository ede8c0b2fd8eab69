// Writing package documents. A heightfield holds up to sixteen million numbers: its text
// is never held whole but made row by row, hashed and written in pieces of a few MiB.
#include "compiler/package_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "contracts/digest.hpp"
#include "contracts/files.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/schema_catalog.hpp"

namespace veldrane::compiler {

namespace fs = std::filesystem;
using contracts::Json;
using contracts::JsonObject;

namespace {

constexpr std::size_t CHUNK_BYTES = 4 << 20;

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
        if (file_.close_checked() != 0) contracts::throw_file_error(errno, path_);
        return digest_.finish();
    }

private:
    fs::path path_;
    contracts::FileDescriptor file_;
    contracts::Sha256 digest_;
};

// The canonical text of a document whose "heights_m" is an array of rows of floats: the
// bytes around an empty "heights_m" come from the canonical writer, the rows are spliced in.
void put_heightfield(DigestingFile& file, const Json& document) {
    JsonObject skeleton;
    for (const auto& member : document.as_object())
        if (member.key != "heights_m") skeleton.set(member.key, member.value);
    skeleton.set("heights_m", contracts::JsonArray{});
    const std::string frame = contracts::json_bytes(Json(std::move(skeleton)));
    static constexpr std::string_view SLOT = "\"heights_m\":[]";
    const std::size_t slot = frame.find(SLOT);
    const std::size_t rows_at = slot + SLOT.size() - 1;

    file.put(std::string_view(frame).substr(0, rows_at));
    // Each number needs at most MAX_FLOAT_TEXT bytes and one separator; a row's brackets two.
    std::string buffer(CHUNK_BYTES + 2 * contracts::MAX_FLOAT_TEXT + 4, '\0');
    char* const start = buffer.data();
    char* const flush_at = start + CHUNK_BYTES;
    char* out = start;
    bool first_row = true;
    for (const Json& row : document.at("heights_m").as_array()) {
        if (!first_row) *out++ = ',';
        first_row = false;
        *out++ = '[';
        bool first_value = true;
        for (const Json& value : row.as_array()) {
            if (!first_value) *out++ = ',';
            first_value = false;
            out = contracts::write_float_text(out, value.as_real());
            if (out >= flush_at) {
                contracts::check_interrupt();
                file.put(std::string_view(start, static_cast<std::size_t>(out - start)));
                out = start;
            }
        }
        *out++ = ']';
    }
    file.put(std::string_view(start, static_cast<std::size_t>(out - start)));
    file.put(std::string_view(frame).substr(rows_at));
}

}  // namespace

PackageWriter::PackageWriter(fs::path root, int version)
    : root_(std::move(root)), schema_file_("world-v" + std::to_string(version) + ".schema.json") {}

Json PackageWriter::write(std::string_view relative, const Json& document, std::string_view definition) {
    contracts::validate_schema(document, schema_file_ + "#" + std::string(definition), relative);
    const fs::path path = root_ / fs::path(relative);
    fs::create_directories(path.parent_path());
    DigestingFile file(path);
    if (definition == "terrain") {
        put_heightfield(file, document);
    } else {
        file.put(contracts::json_bytes(document));
    }
    Json reference = JsonObject{{"path", relative}, {"sha256", file.finish()}};
    written_.emplace_back(relative);
    return reference;
}

}  // namespace veldrane::compiler
