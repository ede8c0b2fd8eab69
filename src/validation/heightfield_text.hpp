// A heightfield file in the canonical form the compiler writes, read in one streaming pass
// that hashes every byte and converts every height straight into its grid: no copy of the
// file and no document tree for millions of numbers. Any other form, however valid, is left
// to the general reader.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contracts/grid.hpp"
#include "contracts/json.hpp"
#include "validation/file_pieces.hpp"

namespace veldrane::validation {

struct CanonicalHeightfield {
    // Every member as the strict reader would give it, with heights_m an empty array.
    contracts::Json members;
    // heights_m: point_count_z rows of point_count_x finite values, both counts at least 2;
    // empty when the rows went to a RowPlace.
    contracts::Grid heights;
    std::size_t rows = 0;     // point_count_z
    std::size_t columns = 0;  // point_count_x
    std::string digest;  // SHA-256 of the file's bytes
};

// Empty when the file is not exactly the canonical text of a heightfield (member order,
// no white space but a final line feed, strings of plain ASCII, numbers the strict reader
// takes to the same doubles). A file that cannot be read is a file-system error.
std::optional<CanonicalHeightfield> read_canonical_heightfield(const std::filesystem::path& file);
// Called with each row of heights as soon as it is read, north first, and its length; the
// row stays in place until the row after next is read. A reading that gives up may have
// called it for some rows.
using RowObserver = std::function<void(const double* row, std::size_t columns)>;

// The same, reading through `buffer`, which a caller keeps from one file to the next, and
// showing each row to `observe`.
std::optional<CanonicalHeightfield> read_canonical_heightfield(const std::filesystem::path& file,
                                                               std::vector<char>& buffer, const RowObserver& observe);
// The same from a file already open, whose size its caller has checked.
std::optional<CanonicalHeightfield> read_canonical_heightfield(const PackageFile& file, std::vector<char>& buffer,
                                                               const RowObserver& observe);

// Where the rows go instead of a grid: called once per row, north first, with the shape, it
// gives room for the row's values; a row must stay in place until the row after next is
// asked for, since the observer may compare it with the next one.
using RowPlace = std::function<double*(std::size_t row, std::size_t rows, std::size_t columns)>;
std::optional<CanonicalHeightfield> read_canonical_heightfield(const PackageFile& file, std::vector<char>& buffer,
                                                               const RowObserver& observe, const RowPlace& place);

}  // namespace veldrane::validation
