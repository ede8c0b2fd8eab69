/*
 * Checks what read_document says about a file it refuses: the path, the JSON reader's reason and,
 * for PNG or ZIP bytes, a hint naming the format. A table of byte strings goes through one scratch
 * file, and a valid document is read at the end.
 */
#include "contracts/read_document.hpp"

#include <gtest/gtest.h>

#include <string>

#include "contracts/error.hpp"
#include "support/scratch_directory.hpp"
#include "support/zip_writer.hpp"

namespace veldrane::contracts {
namespace {

using namespace std::string_literals;

TEST(ReadDocument, AFileThatIsPlainlyAnImageOrAnArchiveIsNamedAsOne) {
    struct Case {
        std::string bytes;
        std::string reason;  // after "{path}: "
    };
    // The s suffix keeps the zero bytes, where a plain literal would end at the first. 0x89 cannot
    // start a UTF-8 character, while P is valid text but not JSON, hence the two kinds of message.
    const Case cases[] = {
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "Invalid UTF-8 at byte 0; it is a PNG image, not a layout"},
        {"PK\x03\x04\x14\0\0\0"s, "Expecting value at line 1, column 1; it is a ZIP archive, not a layout"},
        {"PK\x05\x06"s + std::string(18, '\0'), "Expecting value at line 1, column 1; it is a ZIP archive, not a layout"},
        // Other refusals keep the reader's message alone.
        {"PNG", "Expecting value at line 1, column 1"},
        {"{\"a\": 1,}", "Expecting property name enclosed in double quotes at line 1, column 9"},
    };
    const test_support::ScratchDirectory scratch;
    const std::filesystem::path path = scratch / "given.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        test_support::write_bytes(path, c.bytes);
        try {
            read_document(path, "a layout");
            ADD_FAILURE() << "accepted";
        } catch (const CompilerError& error) {
            EXPECT_EQ(error.message(), path.string() + ": " + c.reason);
        }
    }
    test_support::write_bytes(path, "{\"a\": 1}");
    EXPECT_EQ(read_document(path, "a layout").at("a").as_integer(), 1);
}

}  // namespace
}  // namespace veldrane::contracts
