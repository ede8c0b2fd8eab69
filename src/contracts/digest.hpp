// SHA-256 digests as 64 lowercase hexadecimal digits.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace veldrane::contracts {

// Fetches the algorithm from OpenSSL, which sets itself up on first use: called at start-up,
// before any input is read. False when memory ran short. A digest taken before this call
// prepares it then.
bool prepare_digests();

// A failure inside OpenSSL, which can only be for want of memory, is std::bad_alloc.
std::string sha256(std::string_view bytes);

// A digest fed in pieces, for bytes that are written as they are made.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    // The digest of everything fed so far; the object is spent afterwards.
    std::string finish();

private:
    void* context_;
};
// Streams the file in 1 MiB blocks; a file that cannot be read is a file-system error.
std::string file_sha256(const std::filesystem::path& path);

}  // namespace veldrane::contracts
