// SHA-256 digests as 64 lowercase hexadecimal digits.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace veldrane::contracts {

std::string sha256(std::string_view bytes);
// Streams the file in 1 MiB blocks; a file that cannot be read is a file-system error.
std::string file_sha256(const std::filesystem::path& path);

}  // namespace veldrane::contracts
