// A second reading of a validated file: the same path rules, size limit and digest test as
// the validator's, then the strict decoder.
#include "validation/package_file.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "contracts/digest.hpp"
#include "contracts/error.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/large_buffer.hpp"
#include "contracts/safe_path.hpp"
#include "validation/document_limits.hpp"
#include "validation/file_pieces.hpp"

namespace veldrane::validation {

void require_digest(const std::string& digest, const contracts::Json& reference) {
    // An exact comparison of strings, so `digest` has to be spelled as the reference spells its
    // own, letter case included.
    contracts::require(digest == reference.at("sha256").as_string(),
                       [&] { return "SHA-256 mismatch: " + reference.at("path").as_string(); });
}

contracts::Json read_checked(const std::filesystem::path& root, const contracts::Json& reference) {
    contracts::check_interrupt();
    const std::string& relative = reference.at("path").as_string();
    const PackageFile file(contracts::package_path(root, reference.at("path")));
    // Judged on the size alone, before any content is read or hashed.
    require_size(file.size(), MAX_DOCUMENT_BYTES, relative);
    // A large file is first hashed in pieces, so that one with the wrong digest is refused before
    // memory is taken for all of it.
    if (file.size() > READ_BEFORE_DIGEST_BYTES) {
        std::vector<char> pieces;
        require_digest(streamed_digest(file, pieces), reference);
    }
    std::vector<char, contracts::LargeAllocator<char>> bytes;
    file.read_whole(bytes);
    const std::string_view text(bytes.data(), bytes.size());
    // Needed even after the streamed pass: the file may have changed between the two reads, and
    // only this hash covers the very bytes decoded below.
    require_digest(contracts::sha256(text), reference);
    return contracts::decode_json(text, relative);
}

}  // namespace veldrane::validation
