// Terrain metadata: counts, closeness of the physical size, the elevation chain and the
// half-to-even encoding of the reference elevations.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bundle/terrain.hpp"
#include "contracts/error.hpp"
#include "contracts/schema_catalog.hpp"

namespace veldrane::bundle {
namespace {

using contracts::CompilerError;
using contracts::Json;
using contracts::JsonObject;

// The total is passed in, not computed from x and z, so a case can state a wrong one. The
// parameters are Json, so a count can be given as an integer or as a float such as 512.0.
Json counts(Json x, Json z, Json total) { return Json(JsonObject{{"x", x}, {"z", z}, {"total", total}}); }

Json refs(Json sea, Json lowland) { return Json(JsonObject{{"sea_level", sea}, {"lowland_reference", lowland}}); }

// 4 x 4 cells of 2 m; one sample step is 2 m (maximum 2 x 65535), so sea 10 m encodes as 5.
Json base_metadata() {
    // The values agree with one another, so a case that edits one field breaks only the rules that
    // field takes part in. Sizes are 4 cells x 2 m = 8 m, and lowland 20 m / 2 m encodes as 10. A
    // change to an elevation bound changes the sample step and with it both references.
    return Json(JsonObject{
        {"terrain_cells", counts(4, 4, 16)},
        {"elevation_points", counts(5, 5, 25)},
        {"terrain_spacing_m", 2.0},
        {"world_width_m", 8.0},
        {"world_depth_m", 8.0},
        {"minimum_elevation_m", 0.0},
        {"maximum_elevation_m", 131070.0},
        {"sea_level_m", 10.0},
        {"lowland_reference_elevation_m", 20.0},
        {"uint16_reference_values", refs(5, 10)},
    });
}

class MetadataTest : public ::testing::Test {
protected:
    // Validation starts with the schema, so the catalog must know its directory before a test
    // calls it.
    void SetUp() override { contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas"); }

    // Returns the refusal's text, or an empty string when the metadata is accepted. Only
    // CompilerError is caught; another exception type escapes and fails the test.
    static std::string error_of(Json metadata) {
        try {
            validate_metadata(metadata);
        } catch (const CompilerError& error) {
            return error.what();
        }
        return "";
    }
};

// A case that breaks two rules at once pins which is reported first. With lowland at 9 m, for
// instance, the chain is broken and the stored reference 10 is stale as well (9 / 2 = 4.5), and
// the chain message must win.
TEST_F(MetadataTest, ChecksInTheFixedOrder) {
    using Edit = std::function<void(JsonObject&)>;
    const std::string chain = "Elevation references must satisfy minimum <= sea <= lowland <= maximum";
    const std::string sea_ref = "uint16_reference_values.sea_level disagrees with elevation encoding";
    const std::string lowland_ref = "uint16_reference_values.lowland_reference disagrees with elevation encoding";
    // An empty message marks a case that must be accepted.
    const struct {
        const char* name;
        Edit edit;
        std::string message;
    } cases[] = {
        {"accepted", [](JsonObject&) {}, ""},
        {"cell total", [](JsonObject& m) { m.set("terrain_cells", counts(4, 4, 15)); }, "Grid total does not match dimensions"},
        {"point total", [](JsonObject& m) { m.set("elevation_points", counts(5, 5, 24)); },
         "Grid total does not match dimensions"},
        {"cell total before point total",
         [](JsonObject& m) {
             // 15 is not 4 x 4, while 4 x 5 = 20 is a correct total with too few points along x.
             // Expecting the total message puts the totals ahead of the cells + 1 rule.
             m.set("terrain_cells", counts(4, 4, 15));
             m.set("elevation_points", counts(4, 5, 20));
         },
         "Grid total does not match dimensions"},
        {"points equal cells", [](JsonObject& m) { m.set("elevation_points", counts(4, 5, 20)); },
         "Terrain points must equal cells + 1"},
        {"points along z", [](JsonObject& m) { m.set("elevation_points", counts(5, 6, 30)); },
         "Terrain points must equal cells + 1"},
        {"width within 1e-09", [](JsonObject& m) { m.set("world_width_m", 8 + 0.9e-09); }, ""},
        {"width beyond 1e-09", [](JsonObject& m) { m.set("world_width_m", 8 + 1.1e-09); },
         "world_width_m does not match cell count and spacing"},
        {"depth beyond 1e-09", [](JsonObject& m) { m.set("world_depth_m", 8 - 1.1e-09); },
         "world_depth_m does not match cell count and spacing"},
        {"width before depth",
         [](JsonObject& m) {
             // Both sizes are 9 m where 8 m is due, so the message shows which axis is checked
             // first.
             m.set("world_width_m", 9.0);
             m.set("world_depth_m", 9.0);
         },
         "world_width_m does not match cell count and spacing"},
        {"2 km within the relative term",
         [](JsonObject& m) {
             // 1000 cells x 2 m = 2000 m. An error of 1.9e-09 exceeds the 1e-09 allowed at 8 m but
             // passes here, because the tolerance grows with the size: about 1e-12 of 2000 m is
             // 2e-09.
             m.set("terrain_cells", counts(1000, 4, 4000));
             m.set("elevation_points", counts(1001, 5, 5005));
             m.set("world_width_m", 2000 + 1.9e-09);
         },
         ""},
        {"2 km beyond the relative term",
         [](JsonObject& m) {
             // The same grid with the error just past 2e-09, which brackets the relative term from
             // above.
             m.set("terrain_cells", counts(1000, 4, 4000));
             m.set("elevation_points", counts(1001, 5, 5005));
             m.set("world_width_m", 2000 + 2.1e-09);
         },
         "world_width_m does not match cell count and spacing"},
        {"integer sizes", [](JsonObject& m) { m.set("world_width_m", 8); }, ""},
        {"cells times spacing past the double range",
         [](JsonObject& m) {
             // 4 x 1e308 overflows to infinity while the stated sizes stay finite. A tolerance
             // scaled by that product would be infinite too, and infinity <= infinity would accept
             // the width, so this must be refused explicitly.
             m.set("terrain_spacing_m", 1e308);
             m.set("world_width_m", 1.7976931348623157e308);
             m.set("world_depth_m", 1.7976931348623157e308);
         },
         "world_width_m does not match cell count and spacing"},
        {"infinite span",
         [](JsonObject& m) {
             // Both bounds are finite, but their difference, 2e308, is not. Sea and lowland at 0
             // keep the chain in order, so only the span is at fault before the references are
             // reached.
             m.set("minimum_elevation_m", -1e308);
             m.set("maximum_elevation_m", 1e308);
             m.set("sea_level_m", 0.0);
             m.set("lowland_reference_elevation_m", 0.0);
         },
         "Terrain elevation span must be finite"},
        {"minimum equals maximum",
         [](JsonObject& m) {
             // Each <= in the message holds with four zeros, yet this is refused: the minimum must
             // lie strictly below the maximum, as a zero span has no sample step.
             m.set("maximum_elevation_m", 0.0);
             m.set("sea_level_m", 0.0);
             m.set("lowland_reference_elevation_m", 0.0);
         },
         chain},
        {"lowland below sea", [](JsonObject& m) { m.set("lowland_reference_elevation_m", 9.0); }, chain},
        {"sea below minimum", [](JsonObject& m) { m.set("sea_level_m", -1.0); }, chain},
        {"lowland above maximum", [](JsonObject& m) { m.set("lowland_reference_elevation_m", 131070.5); }, chain},
        {"equal neighbours in the chain",
         [](JsonObject& m) {
             // Sea may equal the minimum and lowland the maximum. They encode to the two ends of
             // the range, 0 / 2 = 0 and 131070 / 2 = 65535.
             m.set("sea_level_m", 0.0);
             m.set("lowland_reference_elevation_m", 131070.0);
             m.set("uint16_reference_values", refs(0, 65535));
         },
         ""},
        {"sea at the minimum is not 1",
         [](JsonObject& m) {
             m.set("sea_level_m", 0.0);
             m.set("uint16_reference_values", refs(1, 10));
         },
         sea_ref},
        {"lowland at the maximum is not 65534",
         [](JsonObject& m) {
             // 131070 / 2 is exactly 65535, so being off by a single step is already a
             // disagreement. The sea reference stays right, which lets the check get as far as
             // lowland.
             m.set("lowland_reference_elevation_m", 131070.0);
             m.set("uint16_reference_values", refs(5, 65534));
         },
         lowland_ref},
        // 5 m and 7 m encode as 2.5 and 3.5: halves go to the even neighbour.
        {"2.5 rounds to 2",
         [](JsonObject& m) {
             // Rounding halves up would give 3 and 4, rounding them down 2 and 3. Only half to
             // even gives 2 and 4, so both values are needed to tell the modes apart.
             m.set("sea_level_m", 5.0);
             m.set("lowland_reference_elevation_m", 7.0);
             m.set("uint16_reference_values", refs(2, 4));
         },
         ""},
        {"2.5 does not round to 3",
         [](JsonObject& m) {
             m.set("sea_level_m", 5.0);
             m.set("lowland_reference_elevation_m", 7.0);
             m.set("uint16_reference_values", refs(3, 4));
         },
         sea_ref},
        {"3.5 does not round to 3",
         [](JsonObject& m) {
             m.set("sea_level_m", 5.0);
             m.set("lowland_reference_elevation_m", 7.0);
             m.set("uint16_reference_values", refs(2, 3));
         },
         lowland_ref},
        {"references compared by value", [](JsonObject& m) { m.set("uint16_reference_values", refs(5.0, 10.0)); }, ""},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so no edit carries over into the next.
        Json metadata = base_metadata();
        c.edit(metadata.as_object());
        EXPECT_EQ(error_of(metadata), c.message) << c.name;
    }
}

TEST_F(MetadataTest, SchemaFaultsCarryTheLabel) {
    Json metadata = base_metadata();
    metadata.as_object().erase("sea_level_m");
    // rfind with position 0 matches only at the start, so the label must lead the message; the
    // wording after it is left open.
    EXPECT_EQ(error_of(metadata).rfind("terrain metadata", 0), 0u) << error_of(metadata);
}

TEST_F(MetadataTest, WholeFloatCountsBecomeIntegers) {
    Json metadata = base_metadata();
    // The float counts still satisfy the other rules: 512 x 4 = 2048, 513 x 5 = 2565, and 512
    // cells x 2 m = 1024 m.
    metadata.as_object().set("terrain_cells", counts(512.0, 4.0, 2048.0));
    metadata.as_object().set("elevation_points", counts(513.0, 5.0, 2565.0));
    metadata.as_object().set("world_width_m", 1024.0);
    // Called directly, not through error_of, because the test inspects the metadata object that
    // validation rewrites in place.
    validate_metadata(metadata);
    for (const char* group : {"terrain_cells", "elevation_points"})
        for (const char* axis : {"x", "z", "total"}) EXPECT_TRUE(metadata[group][axis].is_integer()) << group << axis;
    // The conversion must keep the values, not just change their type.
    EXPECT_EQ(metadata["elevation_points"]["x"].as_integer(), 513);
    EXPECT_EQ(metadata["terrain_cells"]["total"].as_integer(), 2048);
}

}  // namespace
}  // namespace veldrane::bundle
