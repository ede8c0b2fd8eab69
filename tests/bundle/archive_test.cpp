// The archive reader against archives written here byte by byte: every method and layout
// reads back exactly, names decode as libzip's strict mode does, and every damaged or
// lying archive is refused as "Invalid ZIP" without reading past the declared sizes.
#include "bundle/archive.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <functional>
#include <random>

#include "contracts/error.hpp"
#include "support/scratch_directory.hpp"
#include "support/zip_writer.hpp"

namespace veldrane::bundle {
namespace {

using contracts::CompilerError;
using test_support::ScratchDirectory;
using test_support::ZipEntry;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Text that compresses well and crosses every reader's internal block size.
std::string sample_text(std::size_t size, unsigned seed = 7) {
    // The engine's raw output is used without a distribution, because the standard fixes the
    // sequence of mt19937 but not the results of its distributions. The same size and seed
    // therefore give the same text on every platform.
    std::mt19937 random(seed);
    const std::string words[] = {"terrain ", "hedgerow ", "road ", "oak ", "0.125,", "\n"};
    std::string text;
    while (text.size() < size) text += words[random() % 6];
    // The loop adds whole words and may overshoot, so the last word is cut to reach the exact
    // size.
    text.resize(size);
    return text;
}

// Opens the archive and reads its members in directory order, so a refusal at either stage comes
// out of this one call. The file name is passed as the archive's label, which is why the tests
// below expect it in the messages. Each member is copied into a string of its own before the
// temporary result that backs the view is gone.
std::vector<std::string> read_all(const std::filesystem::path& path) {
    Archive archive(path, path.filename().string());
    std::vector<std::string> contents;
    for (std::size_t i = 0; i < archive.members().size(); ++i)
        contents.emplace_back(archive.read(i).view());
    return contents;
}

// The defaults describe the plain case, so a row in the table below spells out trailing fields
// only as far as the last one it changes.
struct Layout {
    const char* label;
    std::uint16_t method;
    bool lzma_end_marker = true;
    bool data_descriptor = false;
    bool zip64 = false;
};

TEST(Archive, ReadsEveryMethodAndLayoutBackExactly) {
    const Layout layouts[] = {
        {"stored", 0},
        {"deflate", 8},
        {"bzip2", 12},
        {"lzma with end marker", 14},
        {"lzma without end marker", 14, false},
        {"deflate with data descriptor", 8, true, true},
        {"lzma with data descriptor", 14, true, true},
        {"zip64 sizes and offsets", 8, true, false, true},
        {"zip64 with data descriptor", 12, true, true, true},
    };
    // The long payloads have different lengths and seeds, so members returned in the wrong order
    // or with bytes from a neighbour would not compare equal.
    const std::vector<std::string> payloads = {"", "x", sample_text(300000), sample_text(70000, 3)};
    ScratchDirectory scratch;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.label);
        std::vector<ZipEntry> entries;
        for (std::size_t i = 0; i < payloads.size(); ++i) {
            ZipEntry entry = test_support::zip_entry("m" + std::to_string(i), payloads[i], layout.method);
            entry.lzma_end_marker = layout.lzma_end_marker;
            entry.data_descriptor = layout.data_descriptor;
            entry.zip64 = layout.zip64;
            entries.push_back(entry);
        }
        // The zip64 choice is given twice: on the entries above for their own records, and here
        // for the archive as a whole.
        test_support::write_zip(scratch / "a.zip", entries, layout.zip64);
        EXPECT_EQ(read_all(scratch / "a.zip"), payloads);
    }
}

TEST(Archive, ListsTheCentralDirectoryInOrder) {
    ScratchDirectory scratch;
    // The names are deliberately out of alphabetical order, so a reader that sorted its members
    // would fail.
    std::vector<ZipEntry> entries = {test_support::zip_entry("b.json", "12345"), test_support::zip_entry("a.png", "", 0),
                                     test_support::zip_entry("link", "x", 0)};
    // This test lists members without reading them, so an entry flagged as encrypted can stand
    // here; the refusal of such a member is tested separately.
    entries[1].flags = ZIP_FLAG_ENCRYPTED;
    entries[2].external_attributes = test_support::SYMLINK_ATTRIBUTES;
    test_support::write_zip(scratch / "a.zip", entries);
    Archive archive(scratch / "a.zip", "a.zip");
    const auto& members = archive.members();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].name, "b.json");
    EXPECT_EQ(members[0].declared_size, 5u);
    EXPECT_EQ(members[1].name, "a.png");
    EXPECT_EQ(members[1].flags & ZIP_FLAG_ENCRYPTED, ZIP_FLAG_ENCRYPTED);
    // The upper 16 bits hold the Unix mode, whose top four bits give the file type. The shift
    // binds tighter than the mask: 0xA1FF0000 becomes 0xA1FF, then 0xA000, the type of a symbolic
    // link.
    EXPECT_EQ(members[2].external_attributes >> 16 & 0xF000, 0xA000u);
}

// Every byte value in an unflagged name, and a few flagged UTF-8 names, decode exactly
// as libzip's ZIP_FL_ENC_STRICT gives them.
TEST(Archive, DecodesNamesAsLibzipStrictMode) {
    std::vector<ZipEntry> entries;
    // The range starts at 1 because libzip returns names as C strings, which would end at a zero
    // byte. Bytes from 128 up are the ones where decoding matters, since ASCII alone does not
    // define them.
    for (int byte = 1; byte < 256; ++byte)
        entries.push_back(test_support::zip_entry("n" + std::string(1, static_cast<char>(byte)) + ".json", "", 0));
    entries.push_back(test_support::zip_entry("tab\tonly", "", 0));
    // These names hold sequences of two, three and four bytes, the multi-byte lengths UTF-8 has.
    for (const char* utf8 : {"h\xc3\xb6he.json", "\xe6\xb0\xb4.png", "\xf0\x9f\x8c\xb3"}) {
        entries.push_back(test_support::zip_entry(utf8, "", 0));
        entries.back().flags = ZIP_FLAG_UTF8;
    }
    ScratchDirectory scratch;
    test_support::write_zip(scratch / "names.zip", entries);

    Archive archive(scratch / "names.zip", "names.zip");
    int error = 0;
    zip_t* reference = zip_open((scratch / "names.zip").c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(reference, nullptr);
    // Equal counts are required first, because the loop pairs the two listings by index.
    ASSERT_EQ(zip_get_num_entries(reference, 0), static_cast<zip_int64_t>(archive.members().size()));
    for (std::size_t i = 0; i < archive.members().size(); ++i)
        EXPECT_EQ(archive.members()[i].name, zip_get_name(reference, i, ZIP_FL_ENC_STRICT)) << "member " << i;
    // Closes the reference archive without writing anything to it.
    zip_discard(reference);
}

// The archive is stored as a function and not as bytes, so it is built only when its case runs,
// under that case's trace label.
struct Fault {
    const char* label;
    std::function<std::string()> archive;
    const char* reason;  // a telling part of the reason
};

// The fixed member name matters: one of the expected reasons below quotes it.
ZipEntry member(std::string data, std::uint16_t method) {
    return test_support::zip_entry("m.json", std::move(data), method);
}
std::string zip_of(ZipEntry entry) { return test_support::zip_bytes({std::move(entry)}); }
// Works on its own copy and hands it back, so a case can build, alter and pack an entry in a
// single expression.
ZipEntry edited(ZipEntry entry, const std::function<void(ZipEntry&)>& edit) {
    edit(entry);
    return entry;
}

// Each case names an archive that must be refused when it is opened or its member read.
TEST(Archive, RefusesDamagedAndLyingArchives) {
    const std::string text = sample_text(20000);
    std::vector<Fault> faults = {
        {"empty file", [] { return std::string(); }, "not a ZIP archive"},
        {"plain text", [] { return std::string(2000, 'a'); }, "not a ZIP archive"},
        {"central directory cut short",
         [&] {
             // The ten bytes removed start 40 before the end. A ZIP end record without a comment
             // takes 22 bytes, so the cut falls in front of it: the record is still found, but the
             // directory it describes is too short.
             std::string bytes = zip_of(member(text, 8));
             return bytes.erase(bytes.size() - 40, 10);
         },
         "central directory"},
        {"local header names another file",
         [&] { return zip_of(edited(member(text, 8), [](ZipEntry& e) { e.local_name = "x.json"; })); },
         "names another file"},
        {"local header damaged",
         [&] {
             std::string bytes = zip_of(member(text, 8));
             // The archive begins with the first member's local header, so this breaks that
             // header's signature and leaves the central directory intact.
             bytes[0] = 'Q';
             return bytes;
         },
         "local header of m.json"},
        {"unsupported method 9",
         [&] { return zip_of(edited(member(text, 9), [](ZipEntry&) {})); }, "compression method 9"},
        {"encrypted member", [&] { return zip_of(edited(member(text, 0), [](ZipEntry& e) { e.flags = 1; })); },
         "encrypted"},
        {"name flagged UTF-8 that is not",
         [&] {
             return zip_of(edited(member(text, 8), [](ZipEntry& e) {
                 // The byte 0xF6 cannot occur in UTF-8, and the flag rules out reading the name in
                 // another encoding.
                 e.name = "h\xf6he.json";
                 e.flags = ZIP_FLAG_UTF8;
             }));
         },
         "not valid UTF-8"},
    };
    // The builders in this loop and the next capture by value because they run after the loops
    // have ended, when `method` no longer exists. The cases above and the last one below can
    // capture by reference, since they use only `text`, which lives until the test returns.
    for (std::uint16_t method : {0, 8, 12, 14}) {
        const std::string name = "method " + std::to_string(method) + ": ";
        faults.push_back({"wrong CRC",
                          [=] { return zip_of(edited(member(text, method), [](ZipEntry& e) { e.crc32 = 1234; })); },
                          "CRC"});
        // The text has 20000 bytes and 19999 are declared here, 20001 in the next case. Stored
        // data has the same size packed and unpacked, so method 0 is expected to report the
        // mismatch itself in both directions, while the other methods find the surplus by
        // decompressing.
        faults.push_back({"data longer than declared",
                          [=] {
                              return zip_of(edited(member(text, method),
                                                   [&](ZipEntry& e) { e.declared_size = text.size() - 1; }));
                          },
                          method == 0 ? "disagrees with its declared size" : "longer"});
        faults.push_back({"data shorter than declared",
                          [=] {
                              return zip_of(edited(member(text, method),
                                                   [&](ZipEntry& e) { e.declared_size = text.size() + 1; }));
                          },
                          method == 0 ? "disagrees with its declared size" : ""});
    }
    for (std::uint16_t method : {8, 12, 14})
        faults.push_back({"damaged compressed data",
                          [=] {
                              ZipEntry entry = member(text, method);
                              std::string body = test_support::compress_member(text, method);
                              // The first 20 bytes stay whole so that the damage lies in the body
                              // and not at its very start. XOR with a nonzero value is certain to
                              // change each byte it touches.
                              for (std::size_t i = 20; i < body.size(); i += 7) body[i] ^= 0x5A;
                              entry.compressed = body;
                              return zip_of(entry);
                          },
                          ""});
    // Without an end marker the decoder has only the declared size to tell it where to stop. Here
    // that is 19900 of 20000 bytes, so the stream still holds data when the limit is reached.
    faults.push_back({"lzma data past the declared size without end marker",
                      [&] {
                          ZipEntry entry = member(text, 14);
                          entry.lzma_end_marker = false;
                          entry.declared_size = text.size() - 100;
                          return zip_of(entry);
                      },
                      "LZMA"});

    ScratchDirectory scratch;
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.label);
        test_support::write_bytes(scratch / "bad.zip", fault.archive());
        // Only CompilerError is caught, so an exception of another type leaves the loop and fails
        // the test. The message must also name the file under its label.
        try {
            read_all(scratch / "bad.zip");
            ADD_FAILURE() << "accepted";
        } catch (const CompilerError& error) {
            EXPECT_THAT(error.what(), StartsWith("Invalid ZIP bad.zip: "));
            EXPECT_THAT(error.what(), HasSubstr(fault.reason));
        }
    }
}

// Every prefix of a small archive, and every single-byte flip of it, is either read
// exactly or refused as "Invalid ZIP": never a crash, never a read past a declared size.
TEST(Archive, SurvivesEveryTruncationAndByteFlip) {
    // The payloads are small because the loops below write and read the archive again for each of
    // its bytes, while the four members still cover one compression method each.
    const std::vector<std::string> payloads = {sample_text(300), sample_text(200, 5), sample_text(250, 9), "{}"};
    std::vector<ZipEntry> entries;
    const std::uint16_t methods[] = {0, 8, 12, 14};
    for (std::size_t i = 0; i < payloads.size(); ++i)
        entries.push_back(test_support::zip_entry("m" + std::to_string(i), payloads[i], methods[i]));
    const std::string bytes = test_support::zip_bytes(entries);
    ScratchDirectory scratch;
    const auto path = scratch / "t.zip";

    // The full length is left out, since that archive is valid. A shorter prefix has lost part of
    // the end record, so here a refusal is required and not merely permitted.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        test_support::write_bytes(path, std::string_view(bytes).substr(0, length));
        EXPECT_THROW(read_all(path), CompilerError) << "prefix of " << length << " bytes";
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        std::string flipped = bytes;
        flipped[at] = static_cast<char>(flipped[at] ^ 0xFF);
        test_support::write_bytes(path, flipped);
        // A flip may land in a field that has no bearing on the contents, so acceptance is
        // allowed, provided that the payloads are unchanged.
        try {
            EXPECT_EQ(read_all(path), payloads) << "flip at " << at;
        } catch (const CompilerError& error) {
            EXPECT_THAT(error.what(), StartsWith("Invalid ZIP t.zip: ")) << "flip at " << at;
        }
    }
}

// The exception type is the point: a file that cannot be opened is kept apart from a bad archive,
// which raises CompilerError. Constructing the archive is enough to trigger it.
TEST(Archive, MissingFileIsAFileSystemError) {
    ScratchDirectory scratch;
    EXPECT_THROW(Archive(scratch / "absent.zip", "absent.zip"), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace veldrane::bundle
