// SHA-256 through OpenSSL's EVP interface; files are streamed so that large bundles are
// never held whole for hashing. The algorithm is fetched once, at start-up, so that OpenSSL's
// first-use set-up never runs in the middle of a command. A digest that fails can only have
// lacked memory (its input is any bytes), so it is reported as exhausted memory.
#include "contracts/digest.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "contracts/files.hpp"

namespace veldrane::contracts {

namespace {

constexpr std::size_t FILE_BLOCK_BYTES = 1 << 20;

std::string hex_text(const unsigned char* digest, unsigned length) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text(2 * length, '0');
    for (unsigned i = 0; i < length; ++i) {
        text[2 * i] = HEX[digest[i] >> 4];
        text[2 * i + 1] = HEX[digest[i] & 15];
    }
    return text;
}

void check(int openssl_result) {
    if (openssl_result != 1) throw std::bad_alloc();
}

// The fetched algorithm, kept for the life of the process; null until fetched.
EVP_MD* fetched_sha256 = nullptr;

const EVP_MD* algorithm() {
    if (!fetched_sha256 && !prepare_digests()) throw std::bad_alloc();
    return fetched_sha256;
}

}  // namespace

bool prepare_digests() {
    if (!fetched_sha256) fetched_sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched_sha256 != nullptr;
}

std::string sha256(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    check(EVP_Digest(bytes.data(), bytes.size(), digest, &length, algorithm(), nullptr));
    return hex_text(digest, length);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_) throw std::bad_alloc();
    if (!fetched_sha256 && !prepare_digests()) {
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
        throw std::bad_alloc();
    }
    if (EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), fetched_sha256, nullptr) != 1) {
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
        throw std::bad_alloc();
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256::update(std::string_view bytes) {
    check(EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes.data(), bytes.size()));
}

std::string Sha256::finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    check(EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &length));
    return hex_text(digest, length);
}

std::string file_sha256(const std::filesystem::path& path) {
    const FileDescriptor file = open_regular_file(path);
    Sha256 digest;
    // Left unfilled: a bundle of a few kilobytes would otherwise clear a whole block first.
    const auto block = std::make_unique_for_overwrite<char[]>(FILE_BLOCK_BYTES);
    for (;;) {
        const ssize_t got = ::read(file.get(), block.get(), FILE_BLOCK_BYTES);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw_file_error(errno, path);
        }
        if (got == 0) break;
        digest.update(std::string_view(block.get(), static_cast<std::size_t>(got)));
    }
    return digest.finish();
}

}  // namespace veldrane::contracts
