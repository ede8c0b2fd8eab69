/*
 * Checks read_heightfield from both sides: a large document made by the JSON writer must come back
 * value for value, and small documents typed by hand must be refused when their rows are not a
 * plain 2 by 2 grid of finite numbers. Each case goes through a real file in a scratch directory.
 * Refusal means a CompilerError; its message is not compared.
 */
#include "preview/heightfield_text.hpp"

#include <gtest/gtest.h>

#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/json.hpp"
#include "contracts/json_writer.hpp"
#include "support/scratch_directory.hpp"

namespace veldrane::preview {
namespace {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

TEST(ReadHeightfield, ReadsEveryValueAcrossBufferRefills) {
    // About 5 MB of numbers of varied lengths, so values straddle the megabyte refills.
    constexpr std::size_t NX = 517, NZ = 480;
    // Grid takes rows first, read_heightfield columns first. NX and NZ differ, so swapping them
    // would show.
    contracts::Grid expected(NZ, NX);
    JsonArray rows;
    for (std::size_t z = 0; z < NZ; ++z) {
        JsonArray row;
        for (std::size_t x = 0; x < NX; ++x) {
            // Mixes short and long numbers: x = 7 gives 7, x = 1 in row 0 gives -0.333..., x = 2
            // gives 66666.66...
            const double value = (x % 7 == 0) ? static_cast<double>(x) : (z * 1e-3 + x / 3.0) * (x % 2 ? -1 : 1e5);
            expected(z, x) = value;
            row.emplace_back(value);
        }
        rows.push_back(std::move(row));
    }
    test_support::ScratchDirectory scratch;
    const Json document = JsonObject{{"format", "terrain-world-heightfield"}, {"heights_m", std::move(rows)},
                                     {"patch_id", "map-0-0"}, {"point_count_x", NX}, {"point_count_z", NZ}};
    contracts::write_file(scratch / "t.json", contracts::json_bytes(document));
    // Exact equality: the digits written must read back as the same doubles.
    EXPECT_EQ(read_heightfield(scratch / "t.json", NX, NZ), expected);
}

TEST(ReadHeightfield, RefusesAFileThatNoLongerReadsAsTheHeightfield) {
    test_support::ScratchDirectory scratch;
    const std::string prefix = R"({"format":"terrain-world-heightfield","heights_m":)";
    const std::string suffix = R"(,"patch_id":"map-0-0","point_count_x":2,"point_count_z":2})";
    EXPECT_EQ(
        [&] {
            contracts::write_file(scratch / "good.json", prefix + "[[1.5,-2],[3e2,0.25]]" + suffix);
            return read_heightfield(scratch / "good.json", 2, 2);
        }(),
        ([] {
            // The parentheses round this lambda keep the commas of the next statement from
            // splitting the macro's arguments.
            contracts::Grid g(2, 2);
            g(0, 0) = 1.5, g(0, 1) = -2, g(1, 0) = 300, g(1, 1) = 0.25;
            return g;
        }()));
    // The suffix follows every case, so the last one does not end early: after 0.2 comes a comma
    // and then a key where a number or a bracket belongs.
    for (const std::string heights : {"[[1.5,-2],[3e2]]", "[[1.5,-2,4],[3e2,0.25]]", "[[1.5,-2],[3e2,0.25],[1,1]]",
                                      "[[1.5,-2],[1e999,0.25]]", "[[1.5,nan],[3,0.25]]", "[[1.5,-2][3,0.25]]",
                                      "[[1.5,\"2\"],[3,0.25]]", "[[1.5,-2],[3,0.25]", "[[1.5,-2],[3,0.2"}) {
        contracts::write_file(scratch / "bad.json", prefix + heights + suffix);
        EXPECT_THROW(read_heightfield(scratch / "bad.json", 2, 2), contracts::CompilerError) << heights;
    }
    contracts::write_file(scratch / "bad.json", R"({"format":"terrain-world-heightfield","heights":[[1,2],[3,4]]})");
    EXPECT_THROW(read_heightfield(scratch / "bad.json", 2, 2), contracts::CompilerError);
}

}  // namespace
}  // namespace veldrane::preview
