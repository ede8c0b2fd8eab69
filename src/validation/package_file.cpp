// A second reading of a validated file: the same path rules and the same digest test as the
// validator's, then the strict decoder.
#include "validation/package_file.hpp"

#include <string>

#include "contracts/digest.hpp"
#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/safe_path.hpp"

namespace veldrane::validation {

void require_digest(const std::string& digest, const contracts::Json& reference) {
    contracts::require(digest == reference.at("sha256").as_string(),
                       [&] { return "SHA-256 mismatch: " + reference.at("path").as_string(); });
}

contracts::Json read_checked(const std::filesystem::path& root, const contracts::Json& reference) {
    contracts::check_interrupt();
    const std::string& relative = reference.at("path").as_string();
    const std::string bytes = contracts::read_file(contracts::package_path(root, reference.at("path")));
    require_digest(contracts::sha256(bytes), reference);
    return contracts::decode_json(bytes, relative);
}

}  // namespace veldrane::validation
