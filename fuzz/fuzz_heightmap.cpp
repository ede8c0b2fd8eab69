// The heightmap decoder on arbitrary bytes as the PNG member, with one fixed, valid terrain
// metadata of 6 by 5 points (spacing 2 m, elevations -10 to 100 m).
#include "bundle/terrain.hpp"
#include "contracts/error.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/schema_catalog.hpp"
#include "harness.hpp"

#include <cmath>

using namespace veldrane;

namespace {

// Feeds each input to the decoder against metadata that is built and validated once, on the first
// input. A CompilerError is an accepted outcome; a grid that is returned must have the promised
// shape and finite heights within the elevation range.
const contracts::Json& metadata() {
    static const contracts::Json instance = [] {
        contracts::set_schema_directory(fuzz::schemas_directory());
        // The values depend on each other: 6 by 5 points make 5 by 4 cells, which at 2 m give 10
        // by 8 m. Sea level lies 10 m above the minimum of a 110 m range, and 10 / 110 x 65535 =
        // 5957.7, rounded to 5958.
        contracts::Json made = contracts::decode_json(
            R"({"terrain_cells": {"x": 5, "z": 4, "total": 20},
                "elevation_points": {"x": 6, "z": 5, "total": 30},
                "terrain_spacing_m": 2.0, "world_width_m": 10.0, "world_depth_m": 8.0,
                "minimum_elevation_m": -10.0, "maximum_elevation_m": 100.0,
                "sea_level_m": 0.0, "lowland_reference_elevation_m": 20.0,
                "uint16_reference_values": {"sea_level": 5958, "lowland_reference": 17873}})",
            "fuzz metadata");
        bundle::validate_metadata(made);
        return made;
    }();
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Fetched outside the try, so that a refusal of the fixed metadata is not swallowed as a
    // refused input.
    const contracts::Json& terrain = metadata();
    try {
        contracts::Grid heights = bundle::decode_heightmap(fuzz::bytes_of(data, size), terrain);
        fuzz::expect(heights.rows() == 5 && heights.columns() == 6, "decoded grid of another shape");
        for (std::size_t z = 0; z < heights.rows(); ++z)
            for (std::size_t x = 0; x < heights.columns(); ++x)
                fuzz::expect(std::isfinite(heights(z, x)) && heights(z, x) >= -10.0 && heights(z, x) <= 100.0,
                             "decoded height outside the encoding");
    } catch (const contracts::CompilerError&) {
    }
    return 0;
}
