// The one way a document enters the stage: validated against its world schema definition,
// encoded canonically, written, and referenced by path and the digest of the written bytes.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/files.hpp"
#include "contracts/float_text_cache.hpp"
#include "contracts/grid.hpp"
#include "contracts/json.hpp"
#include "contracts/large_buffer.hpp"
#include "geometry/boundaries.hpp"

namespace veldrane::compiler {

class DigestingFile;

// A list of a document that write_with_lists makes an item at a time.
struct ItemList {
    std::string_view name;             // the document's member, an empty array there
    std::string_view item_definition;  // the definition, in the same schema file, of one item
    std::size_t size = 0;
    std::function<contracts::Json(std::size_t index)> item;  // the item at `index`, made anew
};

class PackageWriter {
public:
    // Writes under the directory open as `root_fd`, which must stay open while this object
    // lives, every file and directory made relative to it; messages name the files under
    // `shown` (the output, for a stage). version selects "world-v{version}.schema.json".
    PackageWriter(int root_fd, std::filesystem::path shown, int version);
    // Writes under the directory `root`, opened here.
    PackageWriter(const std::filesystem::path& root, int version);

    // Validates the document against `definition` with `relative` as label, creates the
    // missing directories, writes the canonical bytes and returns the FileReference
    // {path, sha256}. The digest is taken from the bytes as they are written, never by
    // reading the file back. Large documents are encoded and written in pieces.
    contracts::Json write(std::string_view relative, const contracts::Json& document, std::string_view definition);

    // The same for a document whose large lists are never held whole: `document` has every
    // member, each list of `lists` empty there, and each item is made by its list, held to its
    // item definition, written and let go; items are made in the order the text gives them
    // (lists by name). `definition` must hold a list's items to its item definition and say
    // nothing else about them (no count, order or uniqueness), so that the first error of
    // the whole document, its bytes and the order of failures (an item's own failure, then
    // the schema, then creating the file, then writing it) stay those of write.
    contracts::Json write_with_lists(std::string_view relative, const contracts::Json& document,
                                     std::string_view definition, const std::vector<ItemList>& lists);

    // The same for a heightfield: `document` has an empty "heights_m" and `heights` are its
    // rows. The definition holds the rows to arrays of numbers, which a grid always is, so
    // the document is validated without them and the rows are written straight from the grid.
    // Each row is shown to `observe`, north first, as it is written.
    using RowObserver = std::function<void(const double* row)>;
    contracts::Json write_heightfield(std::string_view relative, const contracts::Json& document,
                                      const contracts::Grid& heights, const RowObserver& observe = {});

    // The same for the boundary document: its records have empty "heights_m" and "normals",
    // and `lines` are theirs, in the same order, written straight from the flat numbers.
    contracts::Json write_boundaries(std::string_view relative, const contracts::Json& document,
                                     const std::vector<geometry::BoundaryLines>& lines);

private:
    contracts::FileDescriptor owned_root_;
    int root_fd_;
    std::filesystem::path shown_;
    // Validates the document against `definition` and creates its file, its directories made.
    DigestingFile checked_file(std::string_view relative, const contracts::Json& document,
                               std::string_view definition);
    char* text_buffer();

    std::string schema_file_;
    std::vector<char, contracts::LargeAllocator<char>> text_buffer_;  // text of numbers, reused
    contracts::FloatTextCache float_texts_;  // the heights' text, kept from one heightfield to the next
};

}  // namespace veldrane::compiler
