// Vertical offsets and compiled elevations with the document number kinds, and the
// translation of a source's height grid.
#include "elevation/sea_level.hpp"

#include <cmath>
#include <memory>
#include <utility>

#include "contracts/error.hpp"

namespace veldrane::elevation {

using contracts::Json;
using contracts::JsonObject;
using contracts::require;

namespace {

// An integer passes without a look at its double value; only a real number is tested, and both
// infinity and NaN fail.
bool finite(const Json& number) { return number.is_integer() || std::isfinite(number.as_real()); }

// Numeric order without rounding two integers through doubles.
bool less_or_equal(const Json& a, const Json& b) {
    // Example: 9007199254740993 and 9007199254740992 round to the same double, so a comparison
    // through as_number would call them equal; as integers they stay apart.
    if (a.is_integer() && b.is_integer()) return a.as_integer() <= b.as_integer();
    return a.as_number() <= b.as_number();
}

// The swapped comparison negated, which is a strict order only between comparable numbers: with a
// NaN on either side it would answer true. effective_elevation therefore refuses non-finite values
// before it calls this.
bool less(const Json& a, const Json& b) { return !less_or_equal(b, a); }

// A missing mode, a mode that is no string and an unknown word all count as not normalizing, and
// the source then keeps its height.
bool normalizing(const Json& policy) {
    const Json* mode = policy.find("mode");
    return mode && mode->is_string() && mode->as_string() == "normalize";
}

}  // namespace

Elevation effective_elevation(const Json& metadata, const Json& policy) {
    const bool normalize = normalizing(policy);
    // Example: a target of 10 and a sea level of 63 give the offset -53, which takes a minimum of
    // 0 to -53 and the sea level to 10. The real 0.0 of the other case makes the compiled values
    // real too, even from integer metadata.
    const Json offset = normalize ? contracts::json_subtract(policy.at("target_sea_level_m"), metadata.at("sea_level_m"))
                                  : Json(0.0);
    JsonObject compiled;
    for (std::string_view key : ELEVATION_KEYS) compiled.set(key, contracts::json_add(metadata.at(key), offset));

    bool all_finite = finite(offset);
    for (const auto& member : compiled) all_finite = all_finite && finite(member.value);
    require(all_finite, "Non-finite vertical offset or compiled elevation");

    const Json& minimum = compiled.at("minimum_elevation_m");
    const Json& maximum = compiled.at("maximum_elevation_m");
    const Json& sea_level = compiled.at("sea_level_m");
    const Json& lowland = compiled.at("lowland_reference_elevation_m");
    // A span of two integers is always finite as a double.
    require(less(minimum, maximum) && std::isfinite(maximum.as_number() - minimum.as_number()),
            "Invalid compiled elevation range after vertical translation");
    require(less_or_equal(minimum, sea_level) && less_or_equal(sea_level, maximum) &&
                less_or_equal(minimum, lowland) && less_or_equal(lowland, maximum),
            "Compiled sea/lowland reference outside elevation range");
    // sea + (target - sea) can land beside the target in the last bits; such a source is
    // refused rather than moved to a nearby level.
    if (normalize)
        require(sea_level == policy.at("target_sea_level_m"),
                "Common sea level cannot be represented after vertical translation");
    return {offset, Json(std::move(compiled))};
}

TranslatedSource transform_source(const bundle::Bundle& source, const Json& policy) {
    Elevation elevation = effective_elevation(*source.metadata, policy);
    const double offset = elevation.vertical_offset_m.as_number();

    // The grid is copied because the source bundle shares its own; the loop below changes only the
    // copy.
    auto heights = std::make_shared<contracts::Grid>(*source.heights);
    bool all_finite = true;
    for (double& h : heights->values()) {
        h = h + offset;
        // Two finite numbers can still add up to infinity, so the sum is tested rather than the
        // operands.
        all_finite = all_finite && std::isfinite(h);
    }
    require(all_finite, [&] { return "Non-finite translated terrain: " + source.identifier; });

    // The copy points to the source's grid until the next line puts the translated one in its
    // place.
    bundle::Bundle translated = source;
    translated.heights = std::move(heights);
    return {std::move(translated), std::move(elevation.vertical_offset_m),
            std::move(elevation.compiled_elevation)};
}

Json source_elevation_record(const Json& source) {
    return JsonObject{
        {"source_id", source.at("id")},
        {"original_sea_level_m", source.at("terrain_metadata").at("sea_level_m")},
        {"compiled_sea_level_m", source.at("compiled_elevation").at("sea_level_m")},
        {"vertical_offset_m", source.at("vertical_offset_m")},
    };
}

}  // namespace veldrane::elevation
