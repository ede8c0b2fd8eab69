// Kits read back from what their manifest says: each height and weight tile placed by the
// world grid index of its first sample and the direction its rows run.
#include "kits_reader.hpp"

#include <gtest/gtest.h>
#include <spng.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/schema_catalog.hpp"

namespace veldrane::exporter::testing {

namespace {

void check_png(int status, const char* step) {
    if (status != 0) throw std::runtime_error(std::string("PNG decoder ") + step + ": " + spng_strerror(status));
}

constexpr std::uint16_t UNSET = 0xFFFF;

// Puts a tile's value at a landscape sample, or checks it against the value a neighbour put there.
void place(std::vector<std::uint16_t>& grid, std::vector<bool>& set, std::size_t at, std::uint16_t value,
           const std::string& file) {
    if (set[at]) {
        ASSERT_EQ(grid[at], value) << file << " disagrees with its neighbour at a shared sample";
    } else {
        grid[at] = value;
        set[at] = true;
    }
}

}  // namespace

KitImage read_kit_png(const std::filesystem::path& path) {
    const std::string bytes = contracts::read_file(path);
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(0), &spng_ctx_free);
    check_png(spng_set_png_buffer(context.get(), bytes.data(), bytes.size()), "buffer");
    spng_ihdr header{};
    check_png(spng_get_ihdr(context.get(), &header), "header");
    KitImage image{header.width, header.height, 0, header.bit_depth, {}};
    if (header.color_type == SPNG_COLOR_TYPE_GRAYSCALE) image.channels = 1;
    if (header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) image.channels = 4;
    if (image.channels == 0 || (header.bit_depth != 8 && header.bit_depth != 16) || header.interlace_method != 0)
        throw std::runtime_error("not a plain gray or RGBA PNG: " + path.string());
    const std::size_t count = std::size_t{header.width} * header.height * static_cast<std::size_t>(image.channels);
    image.values.resize(count);
    if (header.bit_depth == 16) {
        check_png(spng_decode_image(context.get(), image.values.data(), count * 2, SPNG_FMT_PNG, 0), "image");
    } else {
        std::vector<std::uint8_t> raw(count);
        check_png(spng_decode_image(context.get(), raw.data(), count, SPNG_FMT_PNG, 0), "image");
        std::copy(raw.begin(), raw.end(), image.values.begin());
    }
    return image;
}

KitImage read_kit_raw16(const std::filesystem::path& path) {
    const std::string bytes = contracts::read_file(path);
    const auto side = static_cast<std::uint32_t>(std::llround(std::sqrt(static_cast<double>(bytes.size() / 2))));
    if (std::size_t{side} * side * 2 != bytes.size()) throw std::runtime_error("not a square RAW: " + path.string());
    KitImage image{side, side, 1, 16, std::vector<std::uint16_t>(bytes.size() / 2)};
    for (std::size_t i = 0; i < image.values.size(); ++i)
        image.values[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return image;
}

contracts::Json read_kit_manifest(const std::filesystem::path& kit, const char* definition) {
    const contracts::Json manifest = contracts::decode_json(contracts::read_file(kit / "import.json"), "import.json");
    contracts::validate_schema(manifest, std::string("kit-import-v1.schema.json#") + definition, "import.json");
    return manifest;
}

KitLandscape reassemble_kit(const std::filesystem::path& kit, const contracts::Json& manifest) {
    const contracts::Json& world = manifest.at("world");
    const double spacing = world.at("spacing_m").as_number();
    const contracts::Json& padding = manifest.at("padding");
    KitLandscape landscape;
    landscape.columns = padding.at("columns").is_null() ? world.at("points_x").as_integer()
                                                        : padding.at("columns")[1].as_integer() + 1;
    landscape.rows = padding.at("rows").is_null() ? world.at("points_z").as_integer()
                                                  : padding.at("rows")[1].as_integer() + 1;
    const auto samples = static_cast<std::size_t>(landscape.columns * landscape.rows);
    landscape.heights.assign(samples, UNSET);
    std::vector<bool> heights_set(samples, false);
    const contracts::JsonArray& layers = manifest.at("layers").as_array();
    landscape.weights.assign(layers.size(), std::vector<std::uint16_t>(samples, UNSET));
    std::vector<std::vector<bool>> weights_set(layers.size(), std::vector<bool>(samples, false));

    for (const contracts::Json& file : manifest.at("files").as_array()) {
        const std::string role = file.at("role").as_string();
        if (role == "splatmap") continue;  // texel-centred, checked on their own
        const std::string name = file.at("path").as_string();
        const KitImage image = file.at("pixel").as_string() == "raw16le" ? read_kit_raw16(kit / name)
                                                                         : read_kit_png(kit / name);
        EXPECT_EQ(image.width, file.at("pixels")[0].as_integer()) << name;
        EXPECT_EQ(image.height, file.at("pixels")[1].as_integer()) << name;
        EXPECT_EQ(image.channels, 1) << name;
        const std::int64_t x0 = std::llround(file.at("first_sample_package_m")[0].as_number() / spacing);
        const std::int64_t z0 = std::llround(file.at("first_sample_package_m")[1].as_number() / spacing);
        const std::int64_t row_step = file.at("rows_run").as_string() == "south" ? 1 : -1;
        std::vector<std::uint16_t>* grid = &landscape.heights;
        std::vector<bool>* set = &heights_set;
        if (role == "weightmap") {
            std::size_t layer = 0;
            while (layers[layer].as_string() != file.at("layers")[0].as_string()) ++layer;
            grid = &landscape.weights[layer];
            set = &weights_set[layer];
        }
        for (std::int64_t r = 0; r < image.height; ++r) {
            const std::int64_t z = z0 + r * row_step;
            for (std::int64_t c = 0; c < image.width; ++c) {
                const std::int64_t x = x0 + c;
                if (x < 0 || x >= landscape.columns || z < 0 || z >= landscape.rows) {
                    ADD_FAILURE() << name << " reaches beyond the landscape at " << x << ", " << z;
                    return landscape;
                }
                place(*grid, *set, static_cast<std::size_t>(z * landscape.columns + x),
                      image.values[static_cast<std::size_t>(r * image.width + c)], name);
            }
        }
    }
    for (std::size_t i = 0; i < samples; ++i) EXPECT_TRUE(heights_set[i]) << "landscape sample " << i << " has no height";
    if (manifest.at("kit").as_string() == "unreal") {
        for (const auto& set : weights_set)
            for (std::size_t i = 0; i < samples; ++i) EXPECT_TRUE(set[i]) << "landscape sample " << i << " has no weight";
    }
    return landscape;
}

}  // namespace veldrane::exporter::testing
