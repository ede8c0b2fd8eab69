// The preview picture. Heights are sampled once per pixel centre; the hillshade takes its
// slopes from neighbouring pixels, so it shows relief at the picture's own scale.
#include "preview/render.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "contracts/interrupt.hpp"
#include "geometry/sampling.hpp"

namespace veldrane::preview {

namespace {

// Builds the picture in two passes: terrain pixel by pixel, then outlines and scenery on top.
// render first works out, once per column and once per row, which patch covers a pixel centre and
// where in it, then samples heights through those tables. A pixel's height picks its colour from
// the ramp, its slopes set the brightness, and water is blended in last. Sampling and shading
// share one band of rows, so any southern neighbour has to be sampled before a row is shaded.
constexpr double RADIANS_PER_DEGREE = std::numbers::pi / 180.0;
// Share of the colour that shadow never takes away.
constexpr double AMBIENT = 0.35;

// Stops must rise strictly in t, from 0 to 1, since elevation_colour divides by the gap between
// neighbours.
struct Stop {
    double t;
    Rgb colour;
};
// Lowland green through tan and brown to pale rock.
constexpr Stop RAMP[] = {
    {0.0, {64, 118, 66}}, {0.3, {126, 164, 84}}, {0.55, {204, 192, 124}}, {0.8, {152, 114, 82}}, {1.0, {236, 234, 228}},
};

constexpr Rgb WATER = {38, 92, 168};
constexpr double WATER_ALPHA_SHALLOW = 0.55;
constexpr double WATER_ALPHA_DEEP = 0.85;
constexpr double WATER_FULL_DEPTH_M = 10.0;

constexpr Rgb SOURCE_OUTLINE = {24, 24, 24};
constexpr Rgb CONNECTOR_OUTLINE = {214, 52, 190};  // transition strips and corner patches
constexpr Rgb PLACE_REGION = {238, 136, 24};
constexpr Rgb LAND_USE_REGION = {246, 226, 72};
constexpr Rgb ROAD = {70, 56, 48};
constexpr Rgb HEDGEROW = {20, 84, 36};
constexpr Rgb VEGETATION = {12, 58, 22};
constexpr Rgb PREFAB = {206, 32, 32};

// The clamp matters for ground tilted towards the light, where shaded can push a channel above
// 255, beyond what a byte holds.
std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::clamp(std::nearbyint(value), 0.0, 255.0)); }

Rgb mix(Rgb a, Rgb b, double weight_b) {
    const auto blend = [&](std::uint8_t x, std::uint8_t y) { return channel(x * (1.0 - weight_b) + y * weight_b); };
    return {blend(a.r, b.r), blend(a.g, b.g), blend(a.b, b.b)};
}

// Where each pixel column (or row) falls in the lattice: the lattice column and the
// distance from that column's west edge. A centre on a shared edge takes the first patch;
// both hold the same heights there.
struct Cut {
    std::size_t cell;
    double local_m;
};

// Centres and cells both run in ascending order, so one forward pass is enough. With cells 0 to 40
// m and 40 to 100 m and four pixels, the centres 12.5, 37.5, 62.5 and 87.5 give cell 0 at 12.5 and
// 37.5, then cell 1 at 22.5 and 47.5.
std::vector<Cut> cuts(const std::vector<double>& minimum, const std::vector<double>& maximum, double extent_m,
                      std::uint32_t pixels) {
    std::vector<Cut> result(pixels);
    std::size_t cell = 0;
    for (std::uint32_t p = 0; p < pixels; ++p) {
        const double position = extent_m * (p + 0.5) / pixels;
        while (cell + 1 < maximum.size() && position > maximum[cell]) ++cell;
        // Zero stands in when a centre lies past one cell's maximum but short of the next one's
        // minimum.
        result[p] = {cell, std::max(0.0, position - minimum[cell])};
    }
    return result;
}

// Keeps pointers into world.patches, so the world must outlive it and its patches must not move.
// at() dereferences without a test, so each row and column pair needs a patch. One extent is kept
// per lattice column and row; patches that share one must agree on it.
struct Lattice {
    std::vector<const PatchView*> cells;
    std::vector<double> column_min, column_max, row_min, row_max;
    std::size_t columns;

    explicit Lattice(const WorldView& world)
        : cells(world.lattice_rows * world.lattice_columns),
          column_min(world.lattice_columns), column_max(world.lattice_columns),
          row_min(world.lattice_rows), row_max(world.lattice_rows),
          columns(world.lattice_columns) {
        for (const PatchView& patch : world.patches) {
            cells[patch.lattice_row * columns + patch.lattice_column] = &patch;
            column_min[patch.lattice_column] = patch.min_x_m;
            column_max[patch.lattice_column] = patch.max_x_m;
            row_min[patch.lattice_row] = patch.min_z_m;
            row_max[patch.lattice_row] = patch.max_z_m;
        }
    }
    const PatchView& at(const Cut& row, const Cut& column) const { return *cells[row.cell * columns + column.cell]; }
};

// Difference quotient over the neighbours on either side, or the one neighbour at a border.
double slope_along_row(const double* row, std::uint32_t x, std::uint32_t width, double step_m) {
    const std::uint32_t west = x > 0 ? x - 1 : x;
    const std::uint32_t east = x + 1 < width ? x + 1 : x;
    if (west == east) return 0.0;
    return (row[east] - row[west]) / ((east - west) * step_m);
}

void draw_overlay(Image& image, const WorldView& world) {
    Canvas canvas(image, world.width_m, world.depth_m);
    // Marks grow with the picture: a width of 4096 gives 2, while 512 rounds to 0 and is raised to
    // 1.
    const int unit = std::max(1, static_cast<int>(std::lround(image.width / 2048.0)));
    // Connectors first, so that edges a source patch shares keep the source colour.
    for (bool sources : {false, true})
        for (const PatchView& patch : world.patches) {
            if ((patch.kind == geometry::PatchKind::source) != sources) continue;
            const Polyline outline{{patch.min_x_m, patch.min_z_m},
                                   {patch.max_x_m, patch.min_z_m},
                                   {patch.max_x_m, patch.max_z_m},
                                   {patch.min_x_m, patch.max_z_m}};
            canvas.polyline(outline, sources ? SOURCE_OUTLINE : CONNECTOR_OUTLINE, unit, true);
        }
    const SceneryView& scenery = world.scenery;
    // Later marks cover earlier ones, so this order puts prefabs on top and regions beneath
    // hedgerows and roads.
    for (const Polyline& region : scenery.land_use_regions) canvas.polyline(region, LAND_USE_REGION, unit, true);
    for (const Polyline& region : scenery.place_regions) canvas.polyline(region, PLACE_REGION, unit, true);
    for (const Polyline& hedge : scenery.hedgerows) canvas.polyline(hedge, HEDGEROW, unit, false);
    for (const Polyline& road : scenery.roads) canvas.polyline(road, ROAD, 2 * unit, false);
    for (const Point& plant : scenery.vegetation) canvas.dot(plant, VEGETATION, unit);
    for (const Point& prefab : scenery.prefabs) canvas.dot(prefab, PREFAB, 2 * unit);
}

}  // namespace

// The cosine of the angle between the surface normal and the light, with 0 for ground facing away.
// Level ground gives the sine of the light's altitude, not 1, which shaded allows for.
double hillshade(double slope_x, double slope_z) {
    const double azimuth = LIGHT_AZIMUTH_DEG * RADIANS_PER_DEGREE;
    const double altitude = LIGHT_ALTITUDE_DEG * RADIANS_PER_DEGREE;
    // Towards the light, x east, y up, z south; the azimuth turns clockwise from north.
    const double light_x = std::cos(altitude) * std::sin(azimuth);
    const double light_y = std::sin(altitude);
    const double light_z = -std::cos(altitude) * std::cos(azimuth);
    // The upward normal of y = h(x, z) is (-slope_x, 1, -slope_z), before normalisation.
    const double lit = -slope_x * light_x + light_y - slope_z * light_z;
    return std::max(0.0, lit / std::sqrt(1.0 + slope_x * slope_x + slope_z * slope_z));
}

Rgb elevation_colour(double t) {
    t = std::clamp(t, 0.0, 1.0);
    // Finds the upper stop of the pair around t. For t = 0.4 the loop ends at the stop 0.55, so
    // the weight is (0.4 - 0.3) / (0.55 - 0.3) = 0.4.
    std::size_t i = 1;
    while (i + 1 < std::size(RAMP) && t > RAMP[i].t) ++i;
    const Stop& low = RAMP[i - 1];
    const Stop& high = RAMP[i];
    return mix(low.colour, high.colour, (t - low.t) / (high.t - low.t));
}

Rgb shaded(Rgb colour, double shade) {
    // The brightness of level ground. Dividing by it leaves the colour of level ground unchanged;
    // a higher shade brightens and a lower one darkens.
    const double level = AMBIENT + (1.0 - AMBIENT) * std::sin(LIGHT_ALTITUDE_DEG * RADIANS_PER_DEGREE);
    const double factor = (AMBIENT + (1.0 - AMBIENT) * shade) / level;
    return {channel(colour.r * factor), channel(colour.g * factor), channel(colour.b * factor)};
}

Rgb water_tinted(Rgb colour, double depth_m) {
    // At 5 m deep is 0.5 and the water's weight is 0.55 + 0.3 * 0.5 = 0.7; from 10 m down it stays
    // at 0.85.
    const double deep = std::min(1.0, depth_m / WATER_FULL_DEPTH_M);
    return mix(colour, WATER, WATER_ALPHA_SHALLOW + (WATER_ALPHA_DEEP - WATER_ALPHA_SHALLOW) * deep);
}

std::uint32_t picture_height(const WorldView& world, std::uint32_t width_px) {
    // A world 4000 m wide and 1000 m deep at 2048 pixels gives 512 rows. The clamp below keeps at
    // least one row and holds the cast within 32 bits, so a caller can still compare an enormous
    // height with its limit.
    const double height = std::nearbyint(width_px * world.depth_m / world.width_m);
    return static_cast<std::uint32_t>(std::clamp(height, 1.0, 4294967295.0));
}

Image render(const WorldView& world, std::uint32_t width_px) {
    const std::uint32_t height_px = picture_height(world, width_px);
    Image image(width_px, height_px);
    const Lattice lattice(world);
    const std::vector<Cut> columns = cuts(lattice.column_min, lattice.column_max, world.width_m, width_px);
    const std::vector<Cut> rows = cuts(lattice.row_min, lattice.row_max, world.depth_m, height_px);

    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    // Taken from the patches' full grids and not from sampled pixels, so the colour of a height
    // does not depend on the picture's width. No grid may be empty, since the iterators are
    // dereferenced.
    for (const PatchView& patch : world.patches) {
        const auto [low, high] = std::minmax_element(patch.heights.values().begin(), patch.heights.values().end());
        lowest = std::min(lowest, *low);
        highest = std::max(highest, *high);
    }
    const double range = highest - lowest;

    // Three rows of heights at a time, the row drawn and its neighbours, so memory stays
    // small whatever the picture's size; each row is sampled once.
    std::vector<double> band(3 * std::size_t{width_px});
    // Rows y - 1, y and y + 1 fall in different slots, and sampling y + 1 overwrites y - 2, which
    // is no longer needed.
    const auto row_of = [&](std::uint32_t y) { return &band[(y % 3) * std::size_t{width_px}]; };
    const auto sample_row = [&](std::uint32_t y) {
        contracts::check_interrupt();
        double* out = row_of(y);
        for (std::uint32_t x = 0; x < width_px; ++x)
            out[x] = geometry::sample_height(lattice.at(rows[y], columns[x]).heights, world.spacing_m,
                                             columns[x].local_m, rows[y].local_m);
    };

    const double step_x = world.width_m / width_px;
    const double step_z = world.depth_m / height_px;
    sample_row(0);
    for (std::uint32_t y = 0; y < height_px; ++y) {
        if (y + 1 < height_px) sample_row(y + 1);
        const std::uint32_t north = y > 0 ? y - 1 : y;
        const std::uint32_t south = y + 1 < height_px ? y + 1 : y;
        const double* above = row_of(north);
        const double* here = row_of(y);
        const double* below = row_of(south);
        for (std::uint32_t x = 0; x < width_px; ++x) {
            const double h = here[x];
            // Inside the picture the quotient spans two steps, at the top and bottom rows one; a
            // picture of a single row takes 0.
            const double slope_z = north == south ? 0.0 : (below[x] - above[x]) / ((south - north) * step_z);
            const double shade = hillshade(RELIEF_EXAGGERATION * slope_along_row(here, x, width_px, step_x),
                                           RELIEF_EXAGGERATION * slope_z);
            // A world of one height has range 0 and takes the middle of the ramp instead of
            // dividing by zero.
            Rgb colour = shaded(elevation_colour(range > 0.0 ? (h - lowest) / range : 0.5), shade);
            const PatchView& patch = lattice.at(rows[y], columns[x]);
            if (patch.water_level_m && h < *patch.water_level_m) colour = water_tinted(colour, *patch.water_level_m - h);
            image.set(x, y, colour);
        }
    }
    draw_overlay(image, world);
    return image;
}

}  // namespace veldrane::preview
