// One pass over the world rows feeds four files. The hillshade keeps three rows of heights;
// beyond the world's edge its window takes gdaldem -compute_edges' extrapolation
// (2 x the edge value - the value inside), so the outer ring has a value too.
#include "export/raster/derived_rasters.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "contracts/interrupt.hpp"
#include "contracts/progress.hpp"
#include "export/output_file.hpp"
#include "export/raster/geotiff.hpp"
#include "export/raster/png_writer.hpp"

namespace veldrane::exporter {

namespace {

constexpr double DEGREES_TO_RADIANS = std::numbers::pi / 180.0;
constexpr double RADIANS_TO_DEGREES = 180.0 / std::numbers::pi;
constexpr double AZIMUTH_DEG = 315.0;
constexpr double ALTITUDE_DEG = 45.0;

// gdaldem's constants for Horn's gradient (z factor 1 over the 8 of the stencil's weights),
// formed in its order.
struct HillshadeConstants {
    double sin_altitude_254;
    double cos_azimuth_cos_altitude_z_254;
    double sin_azimuth_cos_altitude_z_254;
    double square_z;

    HillshadeConstants() {
        const double z = 1.0 / 8.0;
        const double azimuth = AZIMUTH_DEG * DEGREES_TO_RADIANS;
        const double cos_altitude_z = std::cos(ALTITUDE_DEG * DEGREES_TO_RADIANS) * z;
        sin_altitude_254 = 254.0 * std::sin(ALTITUDE_DEG * DEGREES_TO_RADIANS);
        cos_azimuth_cos_altitude_z_254 = 254.0 * (std::cos(azimuth) * cos_altitude_z);
        sin_azimuth_cos_altitude_z_254 = 254.0 * (std::sin(azimuth) * cos_altitude_z);
        square_z = z * z;
    }
};

const HillshadeConstants& hillshade_constants() {
    static const HillshadeConstants constants;
    return constants;
}

// A row beyond the world's edge, from the edge row and the one inside it.
void extrapolate_row(const std::vector<double>& edge, const std::vector<double>& inside, std::vector<double>& out) {
    for (std::size_t x = 0; x < edge.size(); ++x) out[x] = 2.0 * edge[x] - inside[x];
}

// The value west of column 0 or east of the last column, the same way.
double at_column(const std::vector<double>& row, std::int64_t x) {
    const auto last = static_cast<std::int64_t>(row.size()) - 1;
    if (x < 0) return 2.0 * row[0] - row[1];
    if (x > last) return 2.0 * row[static_cast<std::size_t>(last)] - row[static_cast<std::size_t>(last - 1)];
    return row[static_cast<std::size_t>(x)];
}

}  // namespace

void world_row_normals(const World& world, std::int64_t z, Normal* out) {
    const WorldGrid& grid = world.grid;
    std::vector<Normal> patch_row;
    // Patch by patch from the west; a column shared with the next patch is taken from the
    // first, as locate() chooses.
    for (std::int64_t x = 0; x < grid.points_x();) {
        const VertexPlace place = grid.locate(x, z);
        const TerrainPatch& patch = grid.patches()[place.patch];
        patch_row.resize(static_cast<std::size_t>(patch.nx()));
        row_normals(patch, world.seams, grid.spacing_m(), place.row, patch_row.data());
        const std::int64_t end = patch.grid_x + patch.nx();
        std::copy(patch_row.begin() + static_cast<std::ptrdiff_t>(place.column), patch_row.end(), out + x);
        x = end;
    }
}

std::uint8_t normal_channel(double component) {
    return static_cast<std::uint8_t>(std::clamp(std::nearbyint((component + 1.0) * 127.5), 0.0, 255.0));
}

std::array<std::uint8_t, 3> normal_rgb(const Normal& normal) {
    return {normal_channel(normal.x), normal_channel(-normal.z), normal_channel(normal.y)};
}

double slope_deg(const Normal& normal) {
    return std::atan2(std::sqrt(normal.x * normal.x + normal.z * normal.z), normal.y) * RADIANS_TO_DEGREES;
}

std::uint8_t hillshade_value(const std::array<double, 9>& w, double spacing_m) {
    const HillshadeConstants& c = hillshade_constants();
    // gdaldem's resolutions: east-west positive, north-south negative (north up).
    const double inverse_ew = 1.0 / spacing_m;
    const double inverse_ns = 1.0 / -spacing_m;
    const double x = ((w[0] + w[3] + w[3] + w[6]) - (w[2] + w[5] + w[5] + w[8])) * inverse_ew;
    const double y = ((w[6] + w[7] + w[7] + w[8]) - (w[0] + w[1] + w[1] + w[2])) * inverse_ns;
    const double xx_plus_yy = x * x + y * y;
    const double shade_254 = (c.sin_altitude_254 - (y * c.cos_azimuth_cos_altitude_z_254 -
                                                    x * c.sin_azimuth_cos_altitude_z_254)) /
                             std::sqrt(1.0 + c.square_z * xx_plus_yy);
    const double shade = shade_254 <= 0.0 ? 1.0 : 1.0 + shade_254;
    // gdaldem computes a float and GDAL rounds it half up into the byte.
    const auto value = static_cast<double>(static_cast<float>(shade));
    return static_cast<std::uint8_t>(std::clamp(std::floor(value + 0.5), 0.0, 255.0));
}

void write_derived_rasters(const World& world, const std::filesystem::path& folder) {
    const WorldGrid& grid = world.grid;
    const std::int64_t width = grid.points_x(), height = grid.points_z();
    const auto columns = static_cast<std::size_t>(width);

    OutputFile normals_file(folder / "normals.png", OutputFile::Kind::in_stage);
    OutputFile directx_file(folder / "normals-directx.png", OutputFile::Kind::in_stage);
    OutputFile slope_file(folder / "slope.tif", OutputFile::Kind::in_stage);
    OutputFile hillshade_file(folder / "hillshade.png", OutputFile::Kind::in_stage);
    PngWriter normals(normals_file, width, height, PngPixels::rgb8,
                      {{"Description", "Tangent-space normals of a terrain world's grid vertices, OpenGL convention: "
                                       "R east, G north, B up; channel = round((c + 1) * 127.5)."}});
    PngWriter directx(directx_file, width, height, PngPixels::rgb8,
                      {{"Description", "Tangent-space normals of a terrain world's grid vertices, DirectX convention: "
                                       "R east, G south, B up; channel = round((c + 1) * 127.5)."}});
    FloatTiffLayout slope_layout{width, height, grid.spacing_m(),
                                 "Slope of a terrain world's grid vertices in degrees from the horizontal, as float32, "
                                 "from the vertex normals. Row 0 is the north edge, column 0 the west edge.",
                                 float_tiff_needs_big_tiff(width, height)};
    FloatTiffWriter slope(slope_file, slope_layout);
    PngWriter hillshade(hillshade_file, width, height, PngPixels::gray8,
                        {{"Description", "Hillshade of a terrain world's grid: Horn's gradient, light from azimuth 315 "
                                         "degrees at altitude 45 degrees, as gdaldem hillshade computes it."}});

    std::vector<Normal> row_normal(columns);
    std::vector<std::uint8_t> gl_row(columns * 3), dx_row(columns * 3), shade_row(columns);
    std::vector<float> slope_row(columns);
    // Heights of rows z - 1, z and z + 1, extrapolated beyond the north and south edges.
    std::vector<double> north(columns), centre(columns), south(columns);
    grid.row_heights(0, centre.data());
    grid.row_heights(std::min<std::int64_t>(1, height - 1), south.data());
    extrapolate_row(centre, south, north);
    for (std::int64_t z = 0; z < height; ++z) {
        contracts::check_interrupt();
        contracts::progress("writing derived rasters, row", static_cast<std::size_t>(z + 1),
                            static_cast<std::size_t>(height));
        if (z > 0) {
            std::swap(north, centre);
            std::swap(centre, south);
            if (z + 1 < height) {
                grid.row_heights(z + 1, south.data());
            } else {
                extrapolate_row(centre, north, south);
            }
        }
        world_row_normals(world, z, row_normal.data());
        for (std::size_t x = 0; x < columns; ++x) {
            const std::array<std::uint8_t, 3> rgb = normal_rgb(row_normal[x]);
            std::copy(rgb.begin(), rgb.end(), gl_row.begin() + static_cast<std::ptrdiff_t>(3 * x));
            dx_row[3 * x] = rgb[0];
            dx_row[3 * x + 1] = static_cast<std::uint8_t>(255 - rgb[1]);
            dx_row[3 * x + 2] = rgb[2];
            slope_row[x] = static_cast<float>(slope_deg(row_normal[x]));
            const auto i = static_cast<std::int64_t>(x);
            shade_row[x] = hillshade_value({at_column(north, i - 1), at_column(north, i), at_column(north, i + 1),
                                            at_column(centre, i - 1), centre[x], at_column(centre, i + 1),
                                            at_column(south, i - 1), at_column(south, i), at_column(south, i + 1)},
                                           grid.spacing_m());
        }
        normals.write_row(gl_row.data());
        directx.write_row(dx_row.data());
        slope.write_row(slope_row.data());
        hillshade.write_row(shade_row.data());
    }
    normals.finish();
    directx.finish();
    slope.finish();
    hillshade.finish();
    for (OutputFile* file : {&normals_file, &directx_file, &slope_file, &hillshade_file}) file->finish();
}

}  // namespace veldrane::exporter
