// Reading the documents of a world package: each file once, inside the package root,
// through its FileReference's digest, strictly decoded and checked against its schema.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/grid.hpp"
#include "contracts/json.hpp"
#include "contracts/large_buffer.hpp"
#include "geometry/boundaries.hpp"
#include "validation/file_pieces.hpp"

namespace veldrane::validation {

class PackageReader {
public:
    // root: the descriptor's directory; descriptor_name: its file name, which no reference
    // may name again.
    PackageReader(std::filesystem::path root, std::string descriptor_name);

    // The document behind a FileReference, validated against "{schema_file}#{definition}"
    // with the relative path as label; a file of more than MAX_DOCUMENT_BYTES is refused.
    contracts::Json load(const contracts::Json& reference, std::string_view schema_file, std::string_view definition);

    // The bytes behind a FileReference, read and held to MAX_DOCUMENT_BYTES and the digest
    // like load(), for a caller that decodes and checks them itself; valid until the next read.
    std::string_view load_text(const contracts::Json& reference);

    // A patch's heightfield as its grid, read like load(reference, schema_file, "terrain") but
    // held to heightfield_limit(patch, spacing), and checked against the patch descriptor
    // (identity, spacing, shape, finite heights, bounds); with the patch's statistics record,
    // computed from the rows as they are read.
    // With `whole` false, a grid read in the canonical form holds only its outer lines and
    // the rows near the local positions `sample_z_m` (see HeldLines); any other value is read
    // again from the file, held to its digest, when first asked for.
    struct Heightfield {
        contracts::Grid heights;
        contracts::Json statistics;
    };
    Heightfield load_heightfield(const contracts::Json& reference, std::string_view schema_file,
                                 const contracts::Json& patch, const contracts::Json& spacing, bool whole = true,
                                 const std::vector<double>& sample_z_m = {});

    // The boundary document, read like load(reference, schema_file, "boundaries") but held to
    // size_limit (boundaries_limit of the patches), with its records' lines held flat:
    // lines[i] stands for the heights_m and normals of record i, which the document may hold
    // as empty arrays.
    struct Boundaries {
        contracts::Json document;
        std::vector<geometry::BoundaryLines> lines;
    };
    Boundaries load_boundaries(const contracts::Json& reference, std::string_view schema_file,
                               std::uint64_t size_limit);

    // The file the reference names, opened as a load opens it but without taking it: for a
    // look ahead, whose findings count for nothing until the reference's own load.
    PackageFile open_ahead(const contracts::Json& reference);

private:
    // The file the reference names in the package, opened; refused when read before. A path
    // whose every step below the package's directory is a plain directory and whose file is a
    // regular file is opened relative to the directories held from their first use, with no
    // look at the path above them; any other goes the way of its path, whose checks give the
    // messages.
    PackageFile claim(const contracts::Json& reference);
    std::optional<PackageFile> open_below_root(const std::vector<std::string>& components);
    std::string_view read_bytes(const PackageFile& file, const contracts::Json& reference);
    contracts::Json read_document(const PackageFile& file, const contracts::Json& reference,
                                  const std::string& schema_name);

    std::filesystem::path root_;
    contracts::FileDescriptor root_directory_;  // -1 when it could not be opened
    std::map<std::string, contracts::FileDescriptor, std::less<>> directories_;  // below the root, by relative path
    std::set<std::string, std::less<>> loaded_;
    std::vector<char> piece_buffer_;  // heightfield and boundary text, reused from file to file
    std::vector<char, contracts::LargeAllocator<char>> document_bytes_;  // other documents, one at a time
};

// The descriptor, which no digest vouches for: held to MAX_DOCUMENT_BYTES, then read whole
// and strictly decoded with its path's text as label.
contracts::Json read_descriptor(const std::filesystem::path& path);

}  // namespace veldrane::validation
