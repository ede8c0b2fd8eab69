// veldrane-export --format unreal and unity as a user runs them: the success line, the
// package validated before anything is made, existing outputs refused, an interrupt at any
// stage leaving nothing, and a world beyond Unreal's largest landscape refused in one line.
#include <gtest/gtest.h>

#include "contracts/files.hpp"
#include "export_fixture.hpp"
#include "support/process_runner.hpp"
#include "support/scratch_directory.hpp"

namespace veldrane::exporter {
namespace {

namespace fs = std::filesystem;

class KitCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sources_ = new test_support::ScratchDirectory();
        package_ = new fs::path(testing::compile_world_package(sources_->path() / "small", 1, 2, 5, 5, 2.0, 2));
    }
    static void TearDownTestSuite() {
        delete package_;
        delete sources_;
    }
    static const fs::path& package() { return *package_; }
    static const fs::path& sources() { return sources_->path(); }

    static test_support::ProcessResult run(const std::string& format, const fs::path& output,
                                           const fs::path& input = package(),
                                           const test_support::ProcessOptions& options = {}) {
        return test_support::run_process(VELDRANE_EXPORT_BINARY, {"--input", input.string(), "--output",
                                                                   output.string(), "--format", format},
                                         options);
    }

    test_support::ScratchDirectory scratch_;

private:
    static inline test_support::ScratchDirectory* sources_ = nullptr;
    static inline fs::path* package_ = nullptr;
};

TEST_F(KitCommand, WritesEachKitAsANewFolderAndNamesIt) {
    struct Case {
        std::string format;
        std::string line;  // after "Wrote {output} ("
    };
    const std::vector<Case> cases{
        {"unreal", "unreal kit, 127 x 127 samples in 1 x 1 tiles of 127, 7 weight layers, 10 files; "},
        {"unity", "unity kit, 33 x 33 samples in 1 x 1 tiles of 33, 7 weight layers, 5 files; "},
    };
    for (const Case& c : cases) {
        const fs::path output = scratch_ / "new" / c.format;
        const test_support::ProcessResult result = run(c.format, output);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out.rfind("Wrote " + output.string() + " (" + c.line + "sample 0 is ", 0), 0u) << result.out;
        EXPECT_TRUE(fs::is_directory(output));
        EXPECT_TRUE(fs::exists(output / "import.json"));
        EXPECT_TRUE(fs::exists(output / "IMPORT.md"));
    }
    // Nothing beside the kits: no stage left behind.
    EXPECT_EQ(test_support::entry_names(scratch_ / "new"), (std::vector<std::string>{"unity", "unreal"}));
}

TEST_F(KitCommand, ValidatesThePackageFirstAndRefusesExistingOutputs) {
    const fs::path damaged = scratch_ / "damaged";
    fs::copy(package(), damaged, fs::copy_options::recursive);
    std::string boundaries = contracts::read_file(damaged / "boundaries.json");
    boundaries.insert(boundaries.size() - 1, " ");
    contracts::write_file(damaged / "boundaries.json", boundaries);
    fs::create_directory(scratch_ / "out");
    fs::create_directory(scratch_ / "taken");
    contracts::write_file(scratch_ / "taken.file", "mine");
    fs::create_symlink(scratch_ / "nowhere", scratch_ / "dangling");
    for (const std::string format : {"unreal", "unity"}) {
        const test_support::ProcessResult invalid = run(format, scratch_ / "out" / "kit", damaged);
        EXPECT_EQ(invalid.status, 1);
        EXPECT_EQ(invalid.err, "error: SHA-256 mismatch: boundaries.json\n");
        EXPECT_TRUE(test_support::entry_names(scratch_ / "out").empty());
        for (const fs::path& taken : {scratch_ / "taken", scratch_ / "taken.file", scratch_ / "dangling"}) {
            const test_support::ProcessResult result = run(format, taken);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "error: Output already exists: " + taken.string() + "\n");
        }
    }
    EXPECT_TRUE(test_support::entry_names(scratch_ / "taken").empty());
    EXPECT_EQ(contracts::read_file(scratch_ / "taken.file"), "mine");
}

TEST_F(KitCommand, AnInterruptAtAnyStageLeavesNothing) {
    for (const std::string format : {"unreal", "unity"}) {
        for (const std::string point : {"validating file", "making the layers' shapes", "writing tile row", "writing tile",
                                       "flushing the kit to disk"}) {
            for (const std::string signal : {"2", "15"}) {  // SIGINT, SIGTERM
                test_support::ProcessOptions options;
                options.environment = {test_support::fault_library(), "VELDRANE_FAULT_RAISE=" + signal + "@" + point};
                const fs::path output = scratch_ / "parent" / "kit";
                const test_support::ProcessResult result = run(format, output, package(), options);
                EXPECT_EQ(result.status, 130) << format << " at " << point << ": " << result.err;
                EXPECT_FALSE(fs::exists(scratch_ / "parent")) << format << " at " << point;
            }
        }
    }
}

TEST_F(KitCommand, RefusesAWorldBeyondTheLargestUnrealLandscape) {
    const fs::path wide = testing::compile_world_package(scratch_ / "wide", 1, 2, 4070, 3, 1.0, 2);
    const test_support::ProcessResult result = run("unreal", scratch_ / "out" / "kit", wide);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "error: World too large for an Unreal landscape: 8141 by 3 vertices; the largest "
                          "recommended landscape is 8129 by 8129\n");
    EXPECT_FALSE(fs::exists(scratch_ / "out"));
}

}  // namespace
}  // namespace veldrane::exporter
