// Writing package documents. A heightfield holds up to sixteen million numbers: its text
// is never held whole but made row by row into one buffer that every heightfield reuses, and
// hashed and written in pieces small enough to stay in the processor's cache meanwhile. The
// boundary document's lines of numbers take the same way from their flat arrays.
#include "compiler/package_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>

#include "contracts/digest.hpp"
#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/float_text_cache.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/schema/validator.hpp"
#include "contracts/schema_catalog.hpp"

namespace veldrane::compiler {

namespace fs = std::filesystem;
using contracts::Json;
using contracts::JsonObject;

constexpr std::size_t CHUNK_BYTES = 256 << 10;
// Room beyond a chunk for what goes in before the next flush: a height with its separator
// and a row's brackets, or a normal of three numbers with its brackets and separators.
constexpr std::size_t TEXT_BUFFER_BYTES = CHUNK_BYTES + 3 * contracts::MAX_FLOAT_TEXT + 8;

// A new file in the stage, fed in pieces that are hashed as they are written; `path` is the
// name its messages give it.
class DigestingFile {
public:
    DigestingFile(contracts::FileDescriptor file, fs::path path) : path_(std::move(path)), file_(std::move(file)) {}

    void put(std::string_view bytes) {
        digest_.update(bytes);
        contracts::write_all(file_.get(), bytes, path_);
        written_ += bytes.size();
    }

    std::string finish() {
#if defined(__linux__)
        // Start writing a large file back now, while the package is validated: publication's
        // flush then finds it on the disk instead of waiting for all of it. Only a hint; a
        // failure here changes nothing that publication does not check. The hint submits the
        // writes in this process, a request to the disk per file: small files are left to
        // publication's one flush of the whole stage, which the system's flusher writes in
        // batches.
        if (written_ >= EARLY_WRITEBACK_BYTES) ::sync_file_range(file_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
        if (file_.close_checked() != 0) contracts::throw_file_error(errno, path_);
        return digest_.finish();
    }

private:
    static constexpr std::uint64_t EARLY_WRITEBACK_BYTES = std::uint64_t{16} << 20;

    fs::path path_;
    contracts::FileDescriptor file_;
    contracts::Sha256 digest_;
    std::uint64_t written_ = 0;
};

namespace {

// The FileReference {path, sha256} of a file as it was written.
Json file_reference(std::string_view relative, DigestingFile& file) {
    Json reference = JsonObject{{"path", relative}, {"sha256", file.finish()}};
    return reference;
}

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

// The canonical text of a boundary document whose records have empty "heights_m" and
// "normals", with each record's lines spliced in there. Keys are written sorted, so a
// record's heights slot comes before its normals slot and before the next record's; and no
// slot's text can lie inside a string, whose quotation marks are all escaped.
void put_boundaries(DigestingFile& file, const Json& document, const std::vector<geometry::BoundaryLines>& lines,
                    char* buffer, contracts::FloatTextCache& texts) {
    static constexpr std::string_view HEIGHTS_SLOT = "\"heights_m\":[]";
    static constexpr std::string_view NORMALS_SLOT = "\"normals\":[]";
    const contracts::JsonArray& records = document.at("edges").as_array();
    bool slots = records.size() == lines.size();
    for (const Json& record : records)
        slots = slots && record.at("heights_m").as_array().empty() && record.at("normals").as_array().empty();
    if (!slots) throw std::logic_error("Boundary records and their lines do not match");

    const std::string frame = contracts::json_bytes(document);
    char* const start = buffer;
    char* const flush_at = start + CHUNK_BYTES;
    char* const buffer_end = start + TEXT_BUFFER_BYTES;
    char* out = start;
    const auto flush = [&] {
        contracts::check_interrupt();
        file.put(std::string_view(start, static_cast<std::size_t>(out - start)));
        out = start;
    };
    std::size_t copied = 0;  // of the frame
    const auto copy_frame = [&](std::size_t end) {
        while (copied < end) {
            const std::size_t count = std::min(end - copied, static_cast<std::size_t>(buffer_end - out));
            std::memcpy(out, frame.data() + copied, count);
            out += count;
            copied += count;
            if (out >= flush_at) flush();
        }
    };
    // Copies the frame through the next slot's "[", after which the line goes.
    const auto open_slot = [&](std::string_view slot) {
        const std::size_t at = frame.find(slot, copied);
        if (at == std::string::npos) throw std::logic_error("Boundary record without a slot for its lines");
        copy_frame(at + slot.size() - 1);
    };
    for (const geometry::BoundaryLines& line : lines) {
        open_slot(HEIGHTS_SLOT);
        for (std::size_t i = 0; i < line.heights_m.size(); ++i) {
            if (i > 0) *out++ = ',';
            out = texts.write(out, line.heights_m[i]);
            if (out >= flush_at) flush();
        }
        open_slot(NORMALS_SLOT);
        if (line.normals.size() % 3 != 0) throw std::logic_error("Boundary normals not in threes");
        for (std::size_t i = 0; i < line.normals.size(); i += 3) {
            if (i > 0) *out++ = ',';
            *out++ = '[';
            out = contracts::write_float_text(out, line.normals[i]);
            *out++ = ',';
            out = contracts::write_float_text(out, line.normals[i + 1]);
            *out++ = ',';
            out = contracts::write_float_text(out, line.normals[i + 2]);
            *out++ = ']';
            if (out >= flush_at) flush();
        }
    }
    copy_frame(frame.size());
    flush();
}

// Canonical text of a value inside a document: json_bytes without its final line feed.
void append_canonical(std::string& text, const Json& value) {
    const std::string bytes = contracts::json_bytes(value);
    text.append(bytes, 0, bytes.size() - 1);
}

// The verdict of `definition` on a document whose lists are checked an item at a time: the
// document with, in each list, the first item that the item definition refuses. Items are
// checked alone and nothing else is said of them, so the first error is the one the whole
// document gives, once that item's index is put back.
class ListsCheck {
public:
    ListsCheck(const std::string& schema_file, const std::vector<ItemList>& lists) : refused_(lists.size()) {
        for (const ItemList& list : lists)
            items_.push_back(&contracts::validator(schema_file + "#" + std::string(list.item_definition)));
    }

    void look(std::size_t list, const Json& item, std::size_t index) {
        if (!refused_[list] && !items_[list]->is_valid(item)) refused_[list] = std::pair<std::size_t, Json>{index, item};
    }

    void require_valid(const Json& skeleton, const std::string& schema, const std::vector<ItemList>& lists,
                       std::string_view label) const {
        Json document = skeleton;
        for (std::size_t list = 0; list < lists.size(); ++list)
            if (refused_[list]) document.as_object().at(lists[list].name).as_array().push_back(refused_[list]->second);
        std::optional<contracts::SchemaError> error = contracts::validator(schema).first_error(document);
        if (!error) return;
        std::vector<contracts::SchemaPathStep>& location = error->location;
        if (location.size() >= 2)
            for (std::size_t list = 0; list < lists.size(); ++list) {
                const auto* key = std::get_if<std::string>(&location[0]);
                if (refused_[list] && key && *key == lists[list].name) location[1] = refused_[list]->first;
            }
        const std::string text = contracts::location_text(location);
        throw contracts::CompilerError(std::string(label) + (text.empty() ? "" : "." + text) + ": " + error->message);
    }

private:
    std::vector<const contracts::SchemaValidator*> items_;
    std::vector<std::optional<std::pair<std::size_t, Json>>> refused_;
};

}  // namespace

PackageWriter::PackageWriter(int root_fd, fs::path shown, int version)
    : owned_root_(-1),
      root_fd_(root_fd),
      shown_(std::move(shown)),
      schema_file_("world-v" + std::to_string(version) + ".schema.json") {}

PackageWriter::PackageWriter(const fs::path& root, int version)
    : owned_root_(contracts::open_directory(root)),
      root_fd_(owned_root_.get()),
      shown_(root),
      schema_file_("world-v" + std::to_string(version) + ".schema.json") {}

DigestingFile PackageWriter::checked_file(std::string_view relative, const Json& document, std::string_view definition) {
    contracts::validate_schema(document, schema_file_ + "#" + std::string(definition), relative);
    const fs::path shown = shown_ / fs::path(relative);
    return DigestingFile(contracts::create_file_at(root_fd_, fs::path(relative), shown), shown);
}

char* PackageWriter::text_buffer() {
    // Left unfilled: every byte is written before it is read.
    if (text_buffer_.empty()) text_buffer_.resize(TEXT_BUFFER_BYTES);
    return text_buffer_.data();
}

Json PackageWriter::write(std::string_view relative, const Json& document, std::string_view definition) {
    DigestingFile file = checked_file(relative, document, definition);
    file.put(contracts::json_bytes(document));
    return file_reference(relative, file);
}

Json PackageWriter::write_with_lists(std::string_view relative, const Json& document, std::string_view definition,
                                    const std::vector<ItemList>& lists) {
    // Members by key, as the canonical writer orders them; each list found among them.
    std::vector<const contracts::JsonMember*> members;
    for (const contracts::JsonMember& member : document.as_object()) members.push_back(&member);
    std::sort(members.begin(), members.end(),
              [](const contracts::JsonMember* a, const contracts::JsonMember* b) { return a->key < b->key; });
    std::vector<std::optional<std::size_t>> list_of(members.size());
    for (std::size_t l = 0; l < lists.size(); ++l) {
        const auto at = std::find_if(members.begin(), members.end(),
                                     [&](const contracts::JsonMember* member) { return member->key == lists[l].name; });
        if (at == members.end() || !(*at)->value.is_array() || !(*at)->value.as_array().empty())
            throw std::logic_error("A list written an item at a time is not an empty member of its document");
        list_of[static_cast<std::size_t>(at - members.begin())] = l;
    }

    ListsCheck check(schema_file_, lists);
    // The whole document is checked before its file is made: a failure to make or write the
    // file waits until every item has been checked, and gives way to the schema's refusal.
    const fs::path shown = shown_ / fs::path(relative);
    std::optional<DigestingFile> file;
    std::exception_ptr file_failure;
    try {
        file.emplace(contracts::create_file_at(root_fd_, fs::path(relative), shown), shown);
    } catch (...) {
        file_failure = std::current_exception();
    }
    std::string text;
    text.reserve(2 * CHUNK_BYTES);
    const auto flush = [&] {
        contracts::check_interrupt();
        if (!file_failure) {
            try {
                file->put(text);
            } catch (...) {
                file_failure = std::current_exception();
            }
        }
        text.clear();
    };

    text += '{';
    for (std::size_t m = 0; m < members.size(); ++m) {
        if (m > 0) text += ',';
        append_canonical(text, Json(members[m]->key));
        text += ':';
        if (!list_of[m]) {
            append_canonical(text, members[m]->value);
        } else {
            const std::size_t l = *list_of[m];
            text += '[';
            for (std::size_t i = 0; i < lists[l].size; ++i) {
                Json item = lists[l].item(i);
                check.look(l, item, i);
                if (i > 0) text += ',';
                append_canonical(text, item);
                if (text.size() >= CHUNK_BYTES) flush();
            }
            text += ']';
        }
        if (text.size() >= CHUNK_BYTES) flush();
    }
    text += "}\n";
    flush();

    check.require_valid(document, schema_file_ + "#" + std::string(definition), lists, relative);
    if (file_failure) std::rethrow_exception(file_failure);
    return file_reference(relative, *file);
}

// The definition holds heights_m to rows of numbers, which a grid always is.
Json PackageWriter::write_heightfield(std::string_view relative, const Json& document, const contracts::Grid& heights,
                                      const RowObserver& observe) {
    DigestingFile file = checked_file(relative, document, "terrain");
    put_heightfield(file, document, heights, text_buffer(), float_texts_, observe);
    return file_reference(relative, file);
}

// The definition holds a record's heights_m to an array of numbers and its normals to
// arrays of exactly three numbers (tests/validation/boundary_text_test.cpp compares the
// schema with this). The lines are written as such, every height a float and every normal
// three floats, so the records are validated with both empty.
Json PackageWriter::write_boundaries(std::string_view relative, const Json& document,
                                     const std::vector<geometry::BoundaryLines>& lines) {
    DigestingFile file = checked_file(relative, document, "boundaries");
    put_boundaries(file, document, lines, text_buffer(), float_texts_);
    return file_reference(relative, file);
}

}  // namespace veldrane::compiler
