// The largest a package document can be, known before a byte of it is read: a file's size
// comes with its opening, and a file larger than any valid document of its kind is refused
// at once, so that no reader holds or hashes gigabytes that can only be refused. The limits
// are listed under "Verifying a package" in docs/package-format.md.
#pragma once

#include <cstdint>
#include <string>

#include "contracts/json.hpp"
#include "validation/package_maps.hpp"

namespace veldrane::validation {

// world.json, a scenery document, the report: none comes near it from a bundle's bounded
// content (MAX_ARCHIVE_BYTES) and the stored-point budget.
inline constexpr std::uint64_t MAX_DOCUMENT_BYTES = std::uint64_t{1} << 31;

// The largest file held whole before its digest is known; a larger one is hashed in pieces
// first, so that a wrong one is refused without being held.
inline constexpr std::uint64_t READ_BEFORE_DIGEST_BYTES = 16 << 20;

// Room for one number with its separator and any white space around it: the canonical text
// of a double takes at most 24 bytes.
inline constexpr std::uint64_t NUMBER_BYTES = 64;

// No patch of a package within the compiler's budget of 32,000,000 stored points over the
// whole world holds more samples.
inline constexpr std::uint64_t MAX_PATCH_POINTS = 32'000'000;

// A heightfield of the patch descriptor `patch`: the samples its bounds_m admit at the world's
// spacing (at most MAX_PATCH_POINTS), NUMBER_BYTES each and per row, and room for the other
// members.
std::uint64_t heightfield_limit(const contracts::Json& patch, const contracts::Json& spacing);

// The boundary document of these patches, whose heights have been read: at most one record
// per side of a patch, each with a height and a normal per sample of that side.
std::uint64_t boundaries_limit(const PatchMap& patches, const HeightMap& heights);

// CompilerError "Package file exceeds its size limit: {label}" when size > limit.
void require_size(std::uint64_t size, std::uint64_t limit, const std::string& label);

}  // namespace veldrane::validation
