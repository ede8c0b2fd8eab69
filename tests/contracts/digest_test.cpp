/*
 * Checks the digest of strings against published SHA-256 values, then uses that function as the
 * measure for the one that reads a file.
 */
#include "contracts/digest.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "contracts/files.hpp"
#include "support/scratch_directory.hpp"

namespace veldrane::contracts {
namespace {

TEST(Digest, KnownVectors) {
    EXPECT_EQ(sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Digest, FileDigestEqualsDigestOfTheBytes) {
    test_support::ScratchDirectory scratch;
    // 2 MiB and 17 bytes: reading in large blocks ends with a partial one.
    std::string large((1 << 20) * 2 + 17, '\0');
    // Varied bytes make a lost, repeated or swapped block change the digest, which a file of equal
    // bytes could hide.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 2654435761u >> 13);
    for (const std::string& bytes : {std::string(), std::string("{\"a\":1}\n"), large}) {
        write_file(scratch / "file", bytes);
        EXPECT_EQ(file_sha256(scratch / "file"), sha256(bytes)) << bytes.size() << " bytes";
    }
    try {
        file_sha256(scratch / "missing");
        ADD_FAILURE() << "hashed a missing file";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
        EXPECT_EQ(error.path1(), scratch / "missing");
    }
}

}  // namespace
}  // namespace veldrane::contracts
