/*
 * Feeds hand-built records to print_summary and compares the whole text it writes, so wording,
 * line order and final newlines are all fixed. A case starts from summary(), may gain a policy and
 * elevations through with_policy(), and is printed into a fresh string stream. The order held is
 * counts, common sea level, source offsets, then warnings.
 */
#include "cli/summary.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace veldrane::cli {
namespace {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

// The counts agree with one another: two rows of two sources give a 3 by 3 lattice of 9 patches
// with 6 + 6 = 12 shared edges.
Json summary(JsonArray warnings) {
    return JsonObject{{"source_count", 4}, {"patch_count", 9}, {"boundary_count", 12}, {"warnings", std::move(warnings)}};
}

Json with_policy(Json record, Json policy, JsonArray elevations) {
    record.as_object().set("sea_level_policy", std::move(policy));
    record.as_object().set("source_elevations", std::move(elevations));
    return record;
}

// The offset is a Json so that a case chooses its number kind: integer 0 and real 3.0 must print
// as +0 and +3, with a sign and no decimal point.
Json elevation(const char* source_id, Json offset) {
    return JsonObject{{"source_id", source_id}, {"vertical_offset_m", std::move(offset)}};
}

TEST(Summary, PrintsCountsSeaLevelAndWarnings) {
    const Json preserve = JsonObject{{"mode", "preserve"}};
    const Json normalize = JsonObject{{"mode", "normalize"}, {"target_sea_level_m", 12.5}};
    const JsonArray offsets = {elevation("north", 0), elevation("east", 3.0), elevation("south", -2.75)};
    // Preserve prints no elevation lines, even with an offset of 5 in the record, while normalize
    // with an empty elevation list still prints the common sea level.
    const std::vector<std::tuple<std::string, Json, std::string>> cases = {
        {"Compiled", summary({"slope", "overshoot"}),
         "Compiled 4 sources, 9 patches, 12 shared boundaries.\nwarning: slope\nwarning: overshoot\n"},
        {"Validated", with_policy(summary({}), preserve, {elevation("north", 5)}),
         "Validated 4 sources, 9 patches, 12 shared boundaries.\n"},
        {"Compiled", with_policy(summary({"w"}), normalize, offsets),
         "Compiled 4 sources, 9 patches, 12 shared boundaries.\n"
         "Common sea level: 12.5 m (including connectors).\n"
         "source north: vertical offset +0 m\n"
         "source east: vertical offset +3 m\n"
         "source south: vertical offset -2.75 m\n"
         "warning: w\n"},
        {"Compiled", with_policy(summary({}), JsonObject{{"mode", "normalize"}, {"target_sea_level_m", 0}}, {}),
         "Compiled 4 sources, 9 patches, 12 shared boundaries.\nCommon sea level: 0 m (including connectors).\n"},
        // Identifiers and warnings come from documents: their controls are shown, not obeyed.
        {"Compiled",
         with_policy(summary({"Unresolved asset reference: \x1b[31mtree\r\n"}), normalize,
                     {elevation("a\x1b]0;title\x07", 1)}),
         "Compiled 4 sources, 9 patches, 12 shared boundaries.\n"
         "Common sea level: 12.5 m (including connectors).\n"
         "source a\\x1b]0;title\\x07: vertical offset +1 m\n"
         "warning: Unresolved asset reference: \\x1b[31mtree\\r\\n\n"},
    };
    for (const auto& [verb, record, text] : cases) {
        std::ostringstream out;
        print_summary(out, verb, record);
        EXPECT_EQ(out.str(), text);
    }
}

}  // namespace
}  // namespace veldrane::cli
