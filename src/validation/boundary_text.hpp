// A boundary document in the canonical form the compiler writes, read in one streaming pass
// that hashes every byte and takes the records' heights and normals straight into flat lines:
// no copy of the file and no document tree for its numbers. Any other form, however valid, is
// left to the general reader.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "contracts/json.hpp"
#include "geometry/boundaries.hpp"
#include "validation/file_pieces.hpp"

namespace veldrane::validation {

struct CanonicalBoundaries {
    // Every member as the strict reader would give it, with each record's heights_m and
    // normals empty arrays.
    contracts::Json document;
    // The records' lines in the same order; every normal has three numbers.
    std::vector<geometry::BoundaryLines> lines;
    std::string digest;  // SHA-256 of the file's bytes
};

// Empty when the file is not exactly the canonical text of a boundary document (member order,
// no white space but after the document, strings of plain ASCII, numbers the strict reader
// takes to the same doubles, integers in the lines of at most 15 digits); and it may be empty
// for a string of more than some thousands of bytes. Reads through `buffer`, which a caller
// keeps from one file to the next. A file that cannot be read is a file-system error.
std::optional<CanonicalBoundaries> read_canonical_boundaries(const std::filesystem::path& file,
                                                             std::vector<char>& buffer);
// The same from a file already open, whose size its caller has checked.
std::optional<CanonicalBoundaries> read_canonical_boundaries(const PackageFile& file, std::vector<char>& buffer);

}  // namespace veldrane::validation
