// File-system access that reports failures as file-system errors naming the path
// (std::filesystem::filesystem_error), which the command line prints as one line.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace veldrane::contracts {

[[noreturn]] void throw_file_error(int error_number, const std::filesystem::path& path);
// The whole file's bytes.
std::string read_file(const std::filesystem::path& path);
// Creates or truncates the file and writes the bytes.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The directory of the running executable, symbolic links resolved.
std::filesystem::path install_root();

}  // namespace veldrane::contracts
