// The PngSuite images as heightmaps: the 16-bit grayscale pictures decode, every other
// image type is refused by the header checks, and no corrupted file ends otherwise.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bundle/terrain.hpp"
#include "bundle/heightmap_messages.hpp"
#include "contracts/error.hpp"

namespace veldrane::bundle {
namespace {

namespace fs = std::filesystem;
using contracts::CompilerError;
using contracts::Json;
using contracts::JsonObject;


// The corrupted files of the suite and what each is refused with.
const std::map<std::string, std::string> CORRUPTED = {
    {"xc1n0g08.png", SAMPLE_TYPE_MESSAGE},  // colour type 1
    {"xc9n2c08.png", SAMPLE_TYPE_MESSAGE},  // colour type 9
    {"xcrn0g04.png", IHDR_MESSAGE},         // signature with CR bytes added
    {"xcsn0g01.png", SAMPLE_TYPE_MESSAGE},  // IDAT checksum, but 1-bit
    {"xd0n2c08.png", SAMPLE_TYPE_MESSAGE},  // bit depth 0
    {"xd3n2c08.png", SAMPLE_TYPE_MESSAGE},  // bit depth 3
    {"xd9n2c08.png", SAMPLE_TYPE_MESSAGE},  // bit depth 99
    {"xdtn0g01.png", SAMPLE_TYPE_MESSAGE},  // no IDAT, but 1-bit
    {"xhdn0g08.png", SAMPLE_TYPE_MESSAGE},  // IHDR checksum, but 8-bit
    {"xlfn0g04.png", IHDR_MESSAGE},         // signature with LF bytes added
    {"xs1n0g01.png", IHDR_MESSAGE},         // signature byte 1
    {"xs2n0g01.png", IHDR_MESSAGE},         // signature byte 2
    {"xs4n0g01.png", IHDR_MESSAGE},         // signature byte 4
    {"xs7n0g01.png", IHDR_MESSAGE},         // signature byte 7
};

fs::path suite_directory() { return fs::path(VELDRANE_TESTDATA_DIR) / "pngsuite"; }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every suite image is 32 x 32 or smaller; the sample type is checked before the size.
Json metadata_32() {
    return Json(JsonObject{
        {"elevation_points", Json(JsonObject{{"x", 32}, {"z", 32}, {"total", 1024}})},
        {"minimum_elevation_m", -10.0},
        {"maximum_elevation_m", 100.0},
    });
}

std::string decode_error(const std::string& png) {
    try {
        decode_heightmap(png, metadata_32());
    } catch (const CompilerError& error) {
        return error.what();
    }
    return "";
}

class PngSuite : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(suite_directory()))
            GTEST_SKIP() << "PngSuite not found at " << suite_directory() << " (shared test data absent)";
    }
};

TEST_F(PngSuite, SixteenBitGrayPicturesDecodeAlike) {
    const auto reference = decode_heightmap(read_file(suite_directory() / "basn0g16.png"), metadata_32());
    // The same picture interlaced, and with its data split over one to nine IDAT chunks.
    for (const char* name : {"basi0g16.png", "oi1n0g16.png", "oi2n0g16.png", "oi4n0g16.png", "oi9n0g16.png"})
        EXPECT_EQ(decode_heightmap(read_file(suite_directory() / name), metadata_32()), reference) << name;
    EXPECT_EQ(reference(0, 0), -10.0);
    EXPECT_NE(reference(0, 0), reference(31, 31));
}

TEST_F(PngSuite, EveryImageIsDecodedOrRefusedWithItsMessage) {
    int corrupted_seen = 0;
    for (const auto& entry : fs::directory_iterator(suite_directory())) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".png") continue;
        const std::string message = decode_error(read_file(entry.path()));
        if (const auto corrupted = CORRUPTED.find(name); corrupted != CORRUPTED.end()) {
            ++corrupted_seen;
            EXPECT_EQ(message, corrupted->second) << name;
        } else if (name.find("0g16") != std::string::npos) {
            EXPECT_EQ(message, "") << name;  // gamma, transparency and split data change nothing here
        } else {
            EXPECT_EQ(message, SAMPLE_TYPE_MESSAGE) << name;
        }
    }
    EXPECT_EQ(corrupted_seen, static_cast<int>(CORRUPTED.size()));
}

TEST_F(PngSuite, EveryTruncationOfARealFileIsRefused) {
    const std::string png = read_file(suite_directory() / "basi0g16.png");
    for (std::size_t size = 0; size < png.size(); ++size) {
        const std::string message = decode_error(png.substr(0, size));
        if (size < 33)
            EXPECT_EQ(message, IHDR_MESSAGE) << size;
        else
            EXPECT_EQ(message.rfind(DECODE_PREFIX, 0), 0u) << size << ": " << message;
    }
}

}  // namespace
}  // namespace veldrane::bundle
