// Package files read again after validation: each through the digest that the validated
// descriptor gives it, so that an export or a preview uses exactly the bytes validation accepted.
#pragma once

#include <filesystem>
#include <string>

#include "contracts/json.hpp"

namespace veldrane::validation {

// Refuses bytes whose SHA-256, `digest`, is not the one their FileReference ({"path",
// "sha256"}) names: CompilerError "SHA-256 mismatch: {path}".
void require_digest(const std::string& digest, const contracts::Json& reference);

// The document behind a FileReference ({"path", "sha256"}) of the package at `root`.
// CompilerError "SHA-256 mismatch: {path}" when the file changed since it was validated, and
// "Package file exceeds its size limit: {path}" past MAX_DOCUMENT_BYTES.
contracts::Json read_checked(const std::filesystem::path& root, const contracts::Json& reference);

}  // namespace veldrane::validation
