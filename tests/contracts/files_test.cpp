/*
 * Exercises the file functions against real files, links, FIFOs and sockets in scratch
 * directories, and checks failures as closely as successes. Two helpers turn a thrown file-system
 * error into a value: file_error insists on a plain error number and also gives the path, while
 * file_error_code accepts any category, as refusals of special files have one of their own. The
 * tests share no files, so they can run in any order. They rely on POSIX calls and on Linux paths
 * such as /dev/zero and /proc/self/exe.
 */
#include "contracts/files.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "contracts/digest.hpp"
#include "contracts/json_reader.hpp"
#include "support/scratch_directory.hpp"

namespace veldrane::contracts {
namespace {

using namespace std::string_literals;

// The error number and path of the file-system error that `action` raises.
template <class Action>
std::pair<int, std::filesystem::path> file_error(Action action) {
    try {
        action();
    } catch (const std::filesystem::filesystem_error& error) {
        // Categories are compared by address, as each is a single object. The number is only
        // meaningful as an errno value if the category is the generic one.
        EXPECT_EQ(&error.code().category(), &std::generic_category());
        return {error.code().value(), error.path1()};
    }
    // No error gives the number 0 and an empty path, which matches none of the expected failures,
    // so a call that wrongly succeeds fails its test.
    return {0, {}};
}

TEST(Files, WritesAndReadsBytesExactly) {
    test_support::ScratchDirectory scratch;
    const auto path = scratch / "data.bin";
    // The s suffix keeps the bytes after the leading NUL, where a plain literal would end at once.
    // The total is 4 + 300000 = 300004 bytes.
    const std::string bytes = "\0\xFF\n\r"s + std::string(300000, 'x');
    write_file(path, bytes);
    EXPECT_EQ(read_file(path), bytes);
    write_file(path, "short");  // truncates
    EXPECT_EQ(read_file(path), "short");
    write_file(path, "");
    EXPECT_EQ(read_file(path), "");
}

TEST(Files, FailuresNameTheErrorAndThePath) {
    test_support::ScratchDirectory scratch;
    EXPECT_EQ(file_error([&] { read_file(scratch / "missing"); }), std::make_pair(ENOENT, scratch / "missing"));
    // A directory reports the ordinary EISDIR, unlike the other special files below, which get the
    // refusal category.
    EXPECT_EQ(file_error([&] { read_file(scratch.path()); }), std::make_pair(EISDIR, scratch.path()));
    // Missing parents are not created by write_file; create_file_at, tested further down, does
    // make them.
    EXPECT_EQ(file_error([&] { write_file(scratch / "no" / "file", "x"); }), std::make_pair(ENOENT, scratch / "no" / "file"));
    EXPECT_EQ(file_error([&] { throw_file_error(EACCES, "some/where"); }), std::make_pair(EACCES, std::filesystem::path("some/where")));
}

// The error code of the file-system error that `action` raises, whatever its category.
template <class Action>
std::error_code file_error_code(Action action) {
    try {
        action();
    } catch (const std::filesystem::filesystem_error& error) {
        return error.code();
    }
    // A default code has the value 0, so it never equals the refusal the caller expects.
    return {};
}

TEST(Files, ReadsRefuseWhatIsNotARegularFileWithoutWaiting) {
    test_support::ScratchDirectory scratch;
    ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", scratch / "zero-link");
    const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_fd, 0);
    // Zeroed first because the copy below adds no terminator. The strict length check leaves room
    // for at least one NUL after the path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (scratch / "socket").string();
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    socket_path.copy(address.sun_path, socket_path.size());
    // Binding is what makes the socket appear as an entry in the directory.
    ASSERT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const std::error_code not_regular(static_cast<int>(FileRefusal::not_regular_file), file_refusal_category());
    EXPECT_EQ(not_regular.message(), "Not a regular file");
    // A FIFO without a writer would block the open, /dev/zero would fill memory without end.
    for (const std::filesystem::path& path : {scratch / "fifo", std::filesystem::path("/dev/zero"),
                                              scratch / "zero-link", scratch / "socket"}) {
        // All three readers must refuse each path: reading raw bytes, decoding JSON and hashing.
        // The link to /dev/zero shows that the check looks at what the link leads to.
        EXPECT_EQ(file_error_code([&] { read_file(path); }), not_regular) << path;
        EXPECT_EQ(file_error_code([&] { read_json(path); }), not_regular) << path;
        EXPECT_EQ(file_error_code([&] { file_sha256(path); }), not_regular) << path;
    }
    ::close(socket_fd);

    // A link to a regular file is followed.
    write_file(scratch / "doc.json", "{\"a\": 1}");
    std::filesystem::create_symlink(scratch / "doc.json", scratch / "doc-link.json");
    EXPECT_EQ(read_file(scratch / "doc-link.json"), "{\"a\": 1}");
    EXPECT_EQ(file_sha256(scratch / "doc-link.json"), sha256("{\"a\": 1}"));
}

TEST(Files, APathWithANulCharacterNamesNoFile) {
    test_support::ScratchDirectory scratch;
    write_file(scratch / "good.json", "1");
    // A C call would stop at the NUL and see good.json, a file that exists. The whole string must
    // be treated as the name, and it names nothing.
    const std::filesystem::path cut = (scratch / "good.json").string() + "\0/etc/passwd"s;
    EXPECT_EQ(file_error([&] { read_file(cut); }), std::make_pair(ENOENT, cut));
    EXPECT_EQ(file_error([&] { file_sha256(cut); }), std::make_pair(ENOENT, cut));
    EXPECT_EQ(file_error([&] { write_file(cut, "x"); }), std::make_pair(ENOENT, cut));
    // Shows that the refused write did not reach the file named by the part before the NUL.
    EXPECT_EQ(read_file(scratch / "good.json"), "1");
}

TEST(Files, AbsolutePathsTakeDotDotAsTheKernelDoes) {
    namespace fs = std::filesystem;
    test_support::ScratchDirectory scratch;
    fs::create_directories(scratch / "sub" / "deeper");
    fs::create_symlink(scratch / "sub" / "deeper", scratch / "link");
    write_file(scratch / "file", "x");
    const fs::path root = scratch.path();
    // The scratch path may itself run through links, so results that pass through a resolved link
    // are compared with the real root.
    const fs::path real = fs::canonical(root);  // what a resolved link leads to
    struct Case {
        fs::path given;
        fs::path expected;
    };
    // A ".." after a link goes to the parent of the link's target: link/../x leads to sub/deeper,
    // then up to sub, giving sub/x and not x beside the link. After a missing name it simply drops
    // that name, and at the root it stays there.
    const Case cases[] = {
        {root / "a/./b//c/", root / "a/b/c"},
        {root / "sub/deeper/../x", root / "sub/x"},
        {root / "link/x", root / "link/x"},  // a link is kept as written
        {root / "link/../x", real / "sub/x"},
        {root / "link/../../x", real / "x"},
        {root / "missing/../x", root / "x"},
        {"/..", "/"},
    };
    for (const Case& c : cases) EXPECT_EQ(absolute_path(c.given), c.expected) << c.given;
    // A regular file cannot be stepped out of, and the error names that file rather than the whole
    // path.
    EXPECT_EQ(file_error([&] { absolute_path(root / "file/../x"); }), std::make_pair(ENOTDIR, root / "file"));
    EXPECT_EQ(absolute_path("x"), fs::current_path() / "x");
}

// Files made relative to a directory descriptor: the directories on the way are made, a link
// on the way is never followed, and failures name the path as shown.
TEST(Files, CreatesFilesRelativeToADirectoryWithoutFollowingLinks) {
    namespace fs = std::filesystem;
    test_support::ScratchDirectory scratch;
    fs::create_directories(scratch / "root");
    fs::create_directories(scratch / "elsewhere");
    fs::create_symlink(scratch / "elsewhere", scratch / "root" / "linked");
    const FileDescriptor root = open_directory(scratch / "root");
    // Used only in error messages. It does not exist, so any attempt to open it instead of the
    // descriptor's directory would fail.
    const fs::path shown = "/shown/out";

    FileDescriptor made = create_file_at(root.get(), "terrain/deeper/map.json", shown / "terrain/deeper/map.json");
    write_all(made.get(), "x", shown);
    // Closing can still report a failed write, so its result is checked before the content is
    // read.
    EXPECT_EQ(made.close_checked(), 0);
    EXPECT_EQ(read_file(scratch / "root" / "terrain" / "deeper" / "map.json"), "x");

    // A link in the middle of the path counts as not a directory, and the error stops at that
    // component.
    EXPECT_EQ(file_error([&] { create_file_at(root.get(), "linked/map.json", shown / "linked/map.json"); }),
              std::make_pair(ENOTDIR, shown / "linked"));
    // As the last component the link itself is already the name taken, so the error becomes
    // EEXIST.
    EXPECT_EQ(file_error([&] { create_file_at(root.get(), "linked", shown / "linked"); }),
              std::make_pair(EEXIST, shown / "linked"));
    // An existing file is not overwritten. The shown path differs from the real one here, which
    // proves that the message uses the path it is given.
    EXPECT_EQ(file_error([&] { create_file_at(root.get(), "terrain/deeper/map.json", shown / "again"); }),
              std::make_pair(EEXIST, shown / "again"));
    EXPECT_TRUE(fs::is_empty(scratch / "elsewhere"));
}

TEST(Files, InstallRootHoldsTheRunningExecutable) {
    const auto root = install_root();
    EXPECT_TRUE(root.is_absolute());
    // Compares through the kernel's link to the running program, so it holds wherever the test
    // binary was built.
    EXPECT_TRUE(std::filesystem::is_regular_file(root / std::filesystem::canonical("/proc/self/exe").filename()));
}

}  // namespace
}  // namespace veldrane::contracts
