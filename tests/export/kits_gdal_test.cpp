// GDAL's gdalinfo on every file of both kits of a small world: the size and type import.json
// declares. The RAW heightmaps get an ENVI header written here, beside a link to the file,
// never in the kit. tools/run-tests.sh installs gdal-bin; without gdalinfo these tests skip.
#include <gtest/gtest.h>

#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"
#include "export/kits/kits.hpp"
#include "export/world.hpp"
#include "export_fixture.hpp"
#include "gdal_tools.hpp"
#include "kits_reader.hpp"
#include "support/process_runner.hpp"
#include "support/scratch_directory.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::exporter {
namespace {

namespace fs = std::filesystem;

class KitsInGdal : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        gdalinfo_ = testing::find_on_path("gdalinfo");
        if (gdalinfo_.empty()) GTEST_SKIP() << testing::GDAL_MISSING;
        const fs::path package = testing::compile_world_package(scratch_.path(), 1, 3, 9, 7, 0.3, 3);
        const World world = load_world(validation::validate_package(package));
        kit_ = scratch_ / "kit";
        if (GetParam() == "unreal") {
            write_unreal_kit(world, kit_);
        } else {
            write_unity_kit(world, kit_);
        }
    }

    // gdalinfo's report of the file, without auxiliary files written beside it.
    contracts::Json info(const fs::path& file) const {
        const test_support::ProcessResult result = test_support::run_process(
            gdalinfo_, {"-json", "--config", "GDAL_PAM_ENABLED", "NO", file.string()});
        EXPECT_EQ(result.status, 0) << result.err;
        return contracts::decode_json(result.out, "gdalinfo");
    }

    test_support::ScratchDirectory scratch_;
    fs::path gdalinfo_;
    fs::path kit_;
};

TEST_P(KitsInGdal, ReadsEveryFileWithTheDeclaredSizeAndType) {
    const contracts::Json manifest = testing::read_kit_manifest(kit_, GetParam().c_str());
    const fs::path envi = scratch_ / "envi";
    fs::create_directory(envi);
    const std::vector<std::string> before = test_support::entry_names(kit_);
    std::size_t files = 0;
    for (const contracts::Json& file : manifest.at("files").as_array()) {
        const std::string name = file.at("path").as_string();
        const std::string pixel = file.at("pixel").as_string();
        const std::int64_t width = file.at("pixels")[0].as_integer(), height = file.at("pixels")[1].as_integer();
        fs::path opened = kit_ / name;
        if (pixel == "raw16le") {
            // ENVI data type 12 is unsigned 16-bit, byte order 0 little-endian.
            opened = envi / name;
            fs::create_symlink(kit_ / name, opened);
            contracts::write_file(envi / (fs::path(name).stem().string() + ".hdr"),
                                  "ENVI\nsamples = " + std::to_string(width) + "\nlines = " + std::to_string(height) +
                                      "\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 12\n"
                                      "interleave = bsq\nbyte order = 0\n");
        }
        const contracts::Json report = info(opened);
        EXPECT_EQ(report.at("size")[0].as_integer(), width) << name;
        EXPECT_EQ(report.at("size")[1].as_integer(), height) << name;
        const contracts::JsonArray& bands = report.at("bands").as_array();
        ASSERT_EQ(bands.size(), pixel == "rgba8" ? 4u : 1u) << name;
        for (const contracts::Json& band : bands)
            EXPECT_EQ(band.at("type").as_string(), pixel == "gray16" || pixel == "raw16le" ? "UInt16" : "Byte") << name;
        EXPECT_EQ(report.at("driverShortName").as_string(), pixel == "raw16le" ? "ENVI" : "PNG") << name;
        ++files;
    }
    EXPECT_GE(files, 2u);
    EXPECT_EQ(test_support::entry_names(kit_), before);  // GDAL left nothing in the kit
}

INSTANTIATE_TEST_SUITE_P(Engines, KitsInGdal, ::testing::Values("unreal", "unity"));

}  // namespace
}  // namespace veldrane::exporter
