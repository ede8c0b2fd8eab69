// Terrain metadata: grid counts, physical size and elevation encoding, checked against
// one another before the heightmap is decoded with them.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "bundle/terrain.hpp"
#include "contracts/error.hpp"
#include "contracts/schema_catalog.hpp"

namespace veldrane::bundle {

namespace {

using contracts::Json;
using contracts::require;

// The schema admits only whole counts, possibly written as floats (513.0); later readers
// and the canonical writer must see integers.
std::int64_t to_integer_in_place(Json& count) {
    if (count.is_real()) {
        const double value = count.as_real();
        if (std::trunc(value) != value) throw std::logic_error("Grid count is not a whole number");
        if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
            throw std::overflow_error("Grid count does not fit a 64-bit integer");
        count = Json(static_cast<long long>(value));
    }
    return count.as_integer();
}

void convert_and_check_counts(Json& counts) {
    const std::int64_t x = to_integer_in_place(counts.at("x"));
    const std::int64_t z = to_integer_in_place(counts.at("z"));
    const std::int64_t total = to_integer_in_place(counts.at("total"));
    std::int64_t product = 0;
    const bool overflow = __builtin_mul_overflow(x, z, &product);
    require(!overflow && product == total, "Grid total does not match dimensions");
}

// A size of cells times a spacing past the double range is infinite, and an infinite
// tolerance would take it for close to anything.
bool close(double p, double q) {
    return std::isfinite(p) && std::isfinite(q) && std::fabs(p - q) <= std::fmax(1e-12 * std::fmax(std::fabs(p), std::fabs(q)), 1e-09);
}

void check_axis(const Json& metadata, std::string_view axis, std::string_view size_key) {
    const std::int64_t cells = metadata["terrain_cells"][axis].as_integer();
    const std::int64_t points = metadata["elevation_points"][axis].as_integer();
    require(cells < INT64_MAX && points == cells + 1, "Terrain points must equal cells + 1");
    const double expected = static_cast<double>(cells) * metadata["terrain_spacing_m"].as_number();
    require(close(metadata[size_key].as_number(), expected),
            [&] { return std::string(size_key) + " does not match cell count and spacing"; });
}

void check_reference(const Json& metadata, std::string_view key, std::string_view elevation_key) {
    const double minimum = metadata["minimum_elevation_m"].as_number();
    const double maximum = metadata["maximum_elevation_m"].as_number();
    const double elevation = metadata[elevation_key].as_number();
    // Subtract, divide, multiply in this order, then round half to even (the default
    // rounding mode), so that every reader of the metadata agrees to the last bit.
    const double expected = std::nearbyint(((elevation - minimum) / (maximum - minimum)) * 65535.0);
    require(metadata["uint16_reference_values"][key] == Json(expected),
            [&] { return "uint16_reference_values." + std::string(key) + " disagrees with elevation encoding"; });
}

}  // namespace

void validate_metadata(Json& metadata) {
    contracts::validate_schema(metadata, "source-v1.schema.json#metadata", "terrain metadata");

    // The cells are converted and checked before the points are converted.
    convert_and_check_counts(metadata.at("terrain_cells"));
    convert_and_check_counts(metadata.at("elevation_points"));

    check_axis(metadata, "x", "world_width_m");
    check_axis(metadata, "z", "world_depth_m");

    const double minimum = metadata["minimum_elevation_m"].as_number();
    const double maximum = metadata["maximum_elevation_m"].as_number();
    require(std::isfinite(maximum - minimum), "Terrain elevation span must be finite");
    const double sea = metadata["sea_level_m"].as_number();
    const double lowland = metadata["lowland_reference_elevation_m"].as_number();
    require(minimum <= sea && sea <= lowland && lowland <= maximum && minimum < maximum,
            "Elevation references must satisfy minimum <= sea <= lowland <= maximum");

    check_reference(metadata, "sea_level", "sea_level_m");
    check_reference(metadata, "lowland_reference", "lowland_reference_elevation_m");
}

}  // namespace veldrane::bundle
