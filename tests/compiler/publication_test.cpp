// Staged publication: the package appears under the output name only when complete and
// validated; a refusal, a failure or a race for the name leaves no stage behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "compiler/compile_world.hpp"
#include "compiler/stage_hook.hpp"
#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/schema_catalog.hpp"
#include "support/scratch_directory.hpp"
#include "support/world_fixture.hpp"

namespace veldrane::compiler {
namespace {

namespace fs = std::filesystem;

// Holds a written layout and an output path whose parent does not exist yet. The members depend on
// their order, since layout_ and output_ are built from directory_.
class Publication : public ::testing::Test {
protected:
    static void SetUpTestSuite() { contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas"); }
    // The hook outlives a test unless cleared, and the hooks here capture locals by reference, so
    // a leftover one would touch destroyed objects in the next compile.
    void TearDown() override { set_stage_hook({}); }
    std::vector<std::string> names() const { return test_support::entry_names(directory_.path()); }
    test_support::ScratchDirectory directory_;
    const fs::path layout_ = test_support::write_world(directory_ / "in", {});
    const fs::path output_ = directory_ / "deeper" / "out";
};

TEST_F(Publication, StageIsPrivateAndBesideTheOutput) {
    fs::path seen;
    set_stage_hook([&](std::string_view step, const fs::path& stage) {
        // The hook is called at more than one step. At this one the stage still exists under its
        // own name and can be inspected.
        if (step != "validating") return;
        seen = stage;
        EXPECT_EQ(fs::status(stage).permissions(), fs::perms::owner_all);
    });
    compile_world(layout_, output_);
    EXPECT_EQ(seen.parent_path(), output_.parent_path());
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the name begins with the prefix.
    EXPECT_EQ(seen.filename().string().rfind(".veldrane-stage-", 0), 0u) << seen;
    EXPECT_FALSE(fs::exists(seen));
    EXPECT_TRUE(fs::is_regular_file(output_ / "world.json"));
}

TEST_F(Publication, ValidatorRefusalIsPassedOnAndNothingRemains) {
    set_stage_hook([](std::string_view step, const fs::path& stage) {
        // Replaces the file after its digest has been recorded in world.json, so the validator
        // finds bytes that no longer match.
        if (step == "validating") contracts::write_file(stage / "boundaries.json", "{}\n");
    });
    try {
        compile_world(layout_, output_);
        // Reached only if the compile wrongly succeeds; without it the test would pass with no
        // exception at all.
        FAIL() << "compiled";
    } catch (const contracts::CompilerError& error) {
        EXPECT_EQ(std::string(error.what()), "SHA-256 mismatch: boundaries.json");
    }
    // The output's parent was made for this compile, so it goes too.
    EXPECT_EQ(names(), std::vector<std::string>{"in"});
}

// The stage is gone once the compile has failed: a message names the file by the output.
TEST_F(Publication, ValidatorFaultsNameTheFileByTheOutputPath) {
    set_stage_hook([](std::string_view step, const fs::path& stage) {
        if (step == "validating") fs::remove(stage / "terrain" / "map-0-0.json");
    });
    try {
        compile_world(layout_, output_);
        FAIL() << "compiled";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        // The file was missing from the stage, yet the error must carry the path it would have had
        // under the output.
        EXPECT_EQ(error.path1(), output_ / "terrain" / "map-0-0.json");
    }
    EXPECT_EQ(names(), std::vector<std::string>{"in"});
}

TEST_F(Publication, OutputTakenDuringTheCompileIsLeftAlone) {
    set_stage_hook([&](std::string_view step, const fs::path&) {
        if (step != "publishing") return;
        // Makes a single level only, which is enough because the parent "deeper" already exists at
        // this step to hold the stage.
        fs::create_directory(output_);
        contracts::write_file(output_ / "theirs", "x");
    });
    EXPECT_THROW(compile_world(layout_, output_), fs::filesystem_error);
    EXPECT_EQ(contracts::read_file(output_ / "theirs"), "x");
    // The parent stays this time because it holds the other party's directory; only the stage has
    // to be gone.
    EXPECT_EQ(test_support::entry_names(directory_ / "deeper"), std::vector<std::string>{"out"});
}

}  // namespace
}  // namespace veldrane::compiler
