// One pass over the world rows feeds four files. The hillshade keeps three rows of heights,
// each padded by a value at both ends; beyond the world's edge its window takes gdaldem
// -compute_edges' extrapolation (2 x the edge value - the value inside), so the outer ring
// has a value too.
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

// The hillshade of the 3 x 3 window of the three rows from their first column; inverse_ns is
// negative, as gdaldem's north-south resolution of a north-up raster.
inline std::uint8_t hillshade_of(const double* north, const double* centre, const double* south, double inverse_ew,
                                 double inverse_ns, const HillshadeConstants& c) {
    const double w[9] = {north[0], north[1], north[2], centre[0], centre[1], centre[2], south[0], south[1], south[2]};
    const double x = ((w[0] + w[3] + w[3] + w[6]) - (w[2] + w[5] + w[5] + w[8])) * inverse_ew;
    const double y = ((w[6] + w[7] + w[7] + w[8]) - (w[0] + w[1] + w[1] + w[2])) * inverse_ns;
    const double xx_plus_yy = x * x + y * y;
    const double shade_254 = (c.sin_altitude_254 - (y * c.cos_azimuth_cos_altitude_z_254 -
                                                    x * c.sin_azimuth_cos_altitude_z_254)) /
                             std::sqrt(1.0 + c.square_z * xx_plus_yy);
    const double shade = shade_254 <= 0.0 ? 1.0 : 1.0 + shade_254;
    // gdaldem computes a float and GDAL rounds it half up into the byte.
    const auto value = static_cast<double>(static_cast<float>(shade));
    // At least 1, so value + 0.5 is positive and truncation is the floor.
    return static_cast<std::uint8_t>(std::min(255.0, value + 0.5));
}

// A row of heights in row[1] to row[width], given a value beyond each end: row[0] west of
// column 0, row[width + 1] east of the last column.
void pad_row(std::vector<double>& row) {
    const std::size_t last = row.size() - 2;
    row[0] = 2.0 * row[1] - row[2];
    row[last + 1] = 2.0 * row[last] - row[last - 1];
}

// A padded row beyond the world's edge, from the edge row and the one inside it.
void extrapolate_row(const std::vector<double>& edge, const std::vector<double>& inside, std::vector<double>& out) {
    for (std::size_t x = 0; x < edge.size(); ++x) out[x] = 2.0 * edge[x] - inside[x];
}

}  // namespace

double arctangent(double t) {
    // Reduced to |t| <= tan(pi / 8) by atan(t) = pi / 2 + atan(-1 / t) and
    // atan(t) = pi / 4 + atan((t - 1) / (t + 1)), then Cephes' odd polynomial for atanf.
    double offset = 0.0;
    if (t > 2.414213562373095) {
        offset = std::numbers::pi / 2.0;
        t = -1.0 / t;
    } else if (t > 0.41421356237309503) {
        offset = std::numbers::pi / 4.0;
        t = (t - 1.0) / (t + 1.0);
    }
    const double z = t * t;
    return offset + ((((8.05374449538e-2 * z - 1.38776856032e-1) * z + 1.99777106478e-1) * z - 3.33329491539e-1) * z * t + t);
}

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
    const double scaled = std::clamp((component + 1.0) * 127.5, 0.0, 255.0);
    // Adding and taking away 2^52 rounds a value of 0 to 2^51 to an integer, half to even, in
    // the default rounding mode: nearbyint's result without its call, a few nanoseconds a
    // channel over the world's millions of vertices.
    constexpr double ROUNDER = 4503599627370496.0;
    return static_cast<std::uint8_t>((scaled + ROUNDER) - ROUNDER);
}

std::array<std::uint8_t, 3> normal_rgb(const Normal& normal) {
    return {normal_channel(normal.x), normal_channel(-normal.z), normal_channel(normal.y)};
}

float slope_deg(const Normal& normal) {
    const double across = std::sqrt(normal.x * normal.x + normal.z * normal.z);
    return static_cast<float>(arctangent(across / normal.y) * RADIANS_TO_DEGREES);
}

std::uint8_t hillshade_value(const std::array<double, 9>& w, double spacing_m) {
    return hillshade_of(w.data(), w.data() + 3, w.data() + 6, 1.0 / spacing_m, 1.0 / -spacing_m, hillshade_constants());
}

void write_derived_rasters(const World& world, const compiler::StagingDirectory& stage) {
    const WorldGrid& grid = world.grid;
    const std::int64_t width = grid.points_x(), height = grid.points_z();
    const auto columns = static_cast<std::size_t>(width);

    OutputFile normals_file(stage, "normals.png");
    OutputFile directx_file(stage, "normals-directx.png");
    OutputFile slope_file(stage, "slope.tif");
    OutputFile hillshade_file(stage, "hillshade.png");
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
    // Heights of rows z - 1, z and z + 1, padded at both ends and extrapolated beyond the
    // north and south edges.
    std::vector<double> north(columns + 2), centre(columns + 2), south(columns + 2);
    grid.row_heights(0, centre.data() + 1);
    pad_row(centre);
    grid.row_heights(std::min<std::int64_t>(1, height - 1), south.data() + 1);
    pad_row(south);
    extrapolate_row(centre, south, north);
    const double inverse_ew = 1.0 / grid.spacing_m(), inverse_ns = 1.0 / -grid.spacing_m();
    const HillshadeConstants& constants = hillshade_constants();
    for (std::int64_t z = 0; z < height; ++z) {
        contracts::check_interrupt();
        contracts::progress("writing derived rasters, row", static_cast<std::size_t>(z + 1),
                            static_cast<std::size_t>(height));
        if (z > 0) {
            std::swap(north, centre);
            std::swap(centre, south);
            if (z + 1 < height) {
                grid.row_heights(z + 1, south.data() + 1);
                pad_row(south);
            } else {
                extrapolate_row(centre, north, south);
            }
        }
        world_row_normals(world, z, row_normal.data());
        for (std::size_t x = 0; x < columns; ++x) {
            // Channel by channel into both rows: a colour put together first and copied stalls
            // on its bytes.
            const Normal& normal = row_normal[x];
            const std::uint8_t east = normal_channel(normal.x), northward = normal_channel(-normal.z);
            const std::uint8_t up = normal_channel(normal.y);
            gl_row[3 * x] = dx_row[3 * x] = east;
            gl_row[3 * x + 1] = northward;
            dx_row[3 * x + 1] = static_cast<std::uint8_t>(255 - northward);
            gl_row[3 * x + 2] = dx_row[3 * x + 2] = up;
            slope_row[x] = slope_deg(row_normal[x]);
            shade_row[x] = hillshade_of(north.data() + x, centre.data() + x, south.data() + x, inverse_ew, inverse_ns,
                                        constants);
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
