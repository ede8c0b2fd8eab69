// Generates the example world: four source bundles of one believable landscape (hills, a
// river valley, a south-western coast), each exported in its own vertical frame with its own
// sea level and its own scenery on its own dry land, and a version 2 layout that brings them
// to one common sea level.
// Usage: make_example [output directory]   (default: the project's examples/)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "contracts/digest.hpp"
#include "contracts/json_writer.hpp"
#include "support/bundle_fixture.hpp"
#include "support/zip_writer.hpp"

namespace {

using veldrane::contracts::Json;
using veldrane::contracts::JsonArray;
using veldrane::contracts::JsonObject;

// 129 samples enclose 128 intervals, so a source is 128 * 2 m = 256 m wide. The scenery below is
// written by hand for that size, with roads ending at x = 256, so changing the count or the
// spacing means redoing its coordinates.
constexpr int POINTS = 129;          // samples per axis of every source
constexpr double SPACING_M = 2.0;
constexpr double SOURCE_M = (POINTS - 1) * SPACING_M;  // 256 m
// Used twice: source_terrain leaves this strip between neighbouring sources, and the layout states
// the same width. The layout casts it to int, so it must stay a whole number.
constexpr double GAP_M = 100.0;      // the layout's transition width

// SOURCES needs the addresses of these functions before Scenery is defined. An incomplete return
// type is enough for that, as nothing calls them until the type is complete.
struct Scenery;
Scenery harrow_fell();
Scenery ketteridge();
Scenery saltmarsh_bay();
Scenery wendle_mill();

// The row and column decide both where the landscape is sampled and where the layout places the
// bundle, so the two agree as long as they come from here.
struct Source {
    const char* id;
    int row;
    int column;
    // Added to each landscape height on export. Ground 10 m above the common sea is stored as 12.5
    // in a frame whose sea level is 2.5, and as 8.75 in one at -1.25.
    double sea_level_m;  // the exporting project's own vertical frame
    const char* project;
    Scenery (*scenery)();
};

// The id becomes the zip file name, the layout entry's id and the end of the project id, so it
// must be unique and fit for a file name.
constexpr Source SOURCES[] = {
    {"north_west", 0, 0, 0.0, "Harrow Fell", harrow_fell},
    {"north_east", 0, 1, 2.5, "Ketteridge", ketteridge},
    {"south_west", 1, 0, -1.25, "Saltmarsh Bay", saltmarsh_bay},
    {"south_east", 1, 1, 1.75, "Wendle Mill", wendle_mill},
};

// Goes from 0 at edge0 to 1 at edge1 with a flat slope at both ends, and the clamp holds it at
// those values outside. The edges must differ, or the division is by zero. Halfway, t = 0.5 gives
// 0.25 * 2 = 0.5.
double smoothstep(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// The landscape in metres above the common sea level, at world position (x, z).
double landscape(double x, double z) {
    // Zero on the line z = 330 + 0.6x, negative inland and positive out to sea. It moves by 1 for
    // every 80 m of z, so the slope below, from -1 to 1, is 160 m long in z. At x = 0 it runs from
    // z = 250 to z = 410.
    const double coast = (z - 0.6 * x - 330.0) / 80.0;  // sea towards the south-west
    // The base ground falls from 24 m inland to -10 m offshore, with 7 m where coast is 0.
    double height = 24.0 - 34.0 * smoothstep(-1.0, 1.0, coast);
    // A bell-shaped hill, with the full peak at its centre and about 37% of it one radius away. It
    // has no cut-off, so overlapping hills simply add up.
    const auto hill = [&](double cx, double cz, double peak, double radius) {
        const double dx = (x - cx) / radius, dz = (z - cz) / radius;
        return peak * std::exp(-(dx * dx + dz * dz));
    };
    // Each centre lies inside one source: (150, 120) in north_west, (470, 90) at local (114, 90)
    // in north_east, and (440, 430) at local (84, 74) in south_east. The moorland regions and the
    // hill wood are drawn around these spots, so a hill and its region must move together.
    height += hill(150, 120, 58, 90) + hill(470, 90, 82, 110) + hill(440, 430, 36, 80);
    // Distance from the river's centre line in units of 45 m. The line swings between x = 260 and
    // x = 340, so it stays in the gap from 256 to 356 and the sources hold only the valley's
    // sides. At z = 0 the western source's edge is 44 m from the line and is lowered by about 6.9
    // m.
    const double river = (x - 300.0 - 40.0 * std::sin(z / 90.0)) / 45.0;
    // The second factor fades the 18 m channel out towards the coast, from full depth at coast =
    // -1 to none at 0.5. Without it the valley would go on as a trench across the sea bed.
    height -= 18.0 * std::exp(-river * river) * (1.0 - smoothstep(-1.0, 0.5, coast));
    // Small ripples of at most 1.5 m either way, so that flat ground is not perfectly even.
    height += 1.5 * std::sin(x / 17.0) * std::cos(z / 23.0);
    return height;
}

// Holds POINTS * POINTS heights, row by row from the north and west to east within a row. The
// sample at (x, z) is at index z * POINTS + x.
struct Terrain {
    std::vector<double> heights_m;  // in the source's own frame
    double minimum_m;
    double maximum_m;
};

Terrain source_terrain(const Source& source) {
    // The limits start beyond any real height, so the first sample replaces both.
    Terrain terrain{{}, 1e300, -1e300};
    // Index 1 starts at 256 + 100 = 356 m, which leaves the transition strip unsampled between two
    // sources.
    const double origin_x = source.column * (SOURCE_M + GAP_M), origin_z = source.row * (SOURCE_M + GAP_M);
    // z must be the outer loop: the digest and the 16-bit samples both take the heights in the
    // order they are pushed here.
    for (int z = 0; z < POINTS; ++z)
        for (int x = 0; x < POINTS; ++x) {
            // All sources sample one continuous landscape, and only the added sea level sets their
            // frames apart.
            const double h = landscape(origin_x + x * SPACING_M, origin_z + z * SPACING_M) + source.sea_level_m;
            terrain.heights_m.push_back(h);
            terrain.minimum_m = std::min(terrain.minimum_m, h);
            terrain.maximum_m = std::max(terrain.maximum_m, h);
        }
    return terrain;
}

// Scenery in a source's local metres (x east from its west edge, z south from its north edge).
struct Point {
    double x;
    double z;
};
using Line = std::vector<Point>;

// The outline lists each corner once and does not repeat the first at the end. Ids are unique only
// within a source: "village" occurs in all four and "fields" in two.
struct Region {
    const char* id;
    const char* label;  // a place region's name, a land-use region's kind
    Line outline;
};

struct Road {
    const char* id;
    const char* name;
    double width_m;
    Line points;
};

struct Hedgerow {
    const char* id;
    Line points;
};

// Carries no id of its own, as runtime_scenery numbers buildings by their place in the list. The
// asset is a key for asset_catalog.
struct Building {
    const char* asset;
    Point at;
    double rotation_deg;
    // Must match a road id of the same source; nothing here checks it.
    const char* frontage_road;  // null: faces no road
};

// A stand of trees: columns by rows, step metres apart, assets taken in turn.
struct Stand {
    const char* region;  // null: in no region
    Point first;
    int columns;
    int rows;
    // The same step applies both ways. Four columns 12 m apart from x = 206 end at 242, so a
    // stand's far corner has to be worked out to keep it inside its region.
    double step_m;
    // Must not be empty, because the tree's number is taken modulo its size.
    std::vector<const char*> assets;
};

struct Plant {
    Point at;
    // Copied to the output unchecked. "ridge-copse" and "fen-carr" are declared by none of the
    // four sources.
    const char* region;  // a region of the source, or one the viewer resampled from a neighbour
};

// The scenery functions fill this by position, so the order of the fields must match their nested
// braces. A new field belongs at the end, or all four functions need changing.
struct Scenery {
    Region village;
    std::vector<Region> land_use;
    std::vector<Road> roads;
    std::vector<Hedgerow> hedgerows;
    std::vector<Building> buildings;
    std::vector<Stand> stands;
    std::vector<Plant> imported;  // nine each, two of them in regions of another export
};

// Each source's scenery sits on its own dry land: villages, roads and trees stay above the
// common sea level after "normalize" (the coast runs through the south-west).
Scenery harrow_fell() {
    return {
        {"village", "Harrow", {{12, 160}, {100, 160}, {100, 236}, {12, 236}}},
        {{"fell", "moorland", {{100, 76}, {190, 76}, {190, 172}, {100, 172}}},
         {"woodland", "woodland", {{198, 10}, {250, 10}, {250, 96}, {198, 96}}},
         {"fields", "farmland", {{110, 220}, {250, 220}, {250, 252}, {110, 252}}}},
        {{"fell-road", "Fell Road", 5.0, {{0, 196}, {56, 192}, {112, 202}, {180, 208}, {256, 212}}},
         {"summit-track", "Summit Track", 2.5, {{84, 196}, {104, 168}, {128, 146}, {148, 128}}}},
        {{"hedge-fields", {{110, 216}, {250, 216}}}, {"hedge-lane", {{180, 220}, {180, 252}}}},
        {{"cottage", {22, 178}, 180, "fell-road"},
         {"cottage", {44, 176}, 180, "fell-road"},
         {"barn", {70, 180}, 180, "fell-road"},
         {"cottage", {30, 212}, 0, "fell-road"},
         {"well", {54, 214}, 0, nullptr},
         {"cottage", {80, 218}, 0, "fell-road"},
         {"windmill", {128, 150}, 0, nullptr}},
        {{"woodland", {206, 20}, 4, 6, 12, {"oak", "birch", "oak", "beech"}},
         {nullptr, {60, 228}, 3, 1, 12, {"beech"}}},
        {{{210, 30}, "woodland"}, {{236, 44}, "woodland"}, {{222, 70}, "woodland"}, {{204, 88}, "woodland"},
         {{140, 100}, "fell"}, {{170, 150}, "fell"},
         {{240, 150}, "ridge-copse"}, {{250, 180}, "ridge-copse"}, {{20, 40}, "fen-carr"}},
    };
}

// The windmill at (116, 92) stands beside the hill's summit at local (114, 90), and Beacon Lane
// ends next to it.
Scenery ketteridge() {
    return {
        {"village", "Ketteridge", {{150, 176}, {248, 176}, {248, 248}, {150, 248}}},
        {{"beacon-hill", "moorland", {{60, 40}, {170, 40}, {170, 140}, {60, 140}}},
         {"orchard", "orchard", {{190, 30}, {248, 30}, {248, 120}, {190, 120}}},
         {"pasture", "meadow", {{8, 204}, {130, 204}, {130, 250}, {8, 250}}}},
        {{"ketteridge-road", "Ketteridge Road", 6.0, {{0, 170}, {80, 180}, {150, 198}, {200, 208}, {256, 214}}},
         {"beacon-lane", "Beacon Lane", 3.0, {{160, 200}, {158, 160}, {140, 124}, {116, 96}}}},
        {{"hedge-pasture", {{8, 200}, {130, 200}}}, {"hedge-orchard", {{186, 30}, {186, 120}}}},
        {{"cottage", {168, 186}, 180, "ketteridge-road"},
         {"cottage", {190, 192}, 180, "ketteridge-road"},
         {"chapel", {216, 196}, 180, "ketteridge-road"},
         {"cottage", {170, 222}, 0, "ketteridge-road"},
         {"barn", {200, 230}, 0, "ketteridge-road"},
         {"cottage", {232, 232}, 0, "ketteridge-road"},
         {"well", {240, 192}, 0, nullptr},
         {"windmill", {116, 92}, 0, nullptr}},
        {{"orchard", {198, 40}, 4, 6, 14, {"apple"}}, {"pasture", {40, 226}, 3, 1, 30, {"oak"}}},
        {{{200, 50}, "orchard"}, {{230, 80}, "orchard"}, {{210, 110}, "orchard"}, {{240, 40}, "orchard"},
         {{90, 60}, "beacon-hill"}, {{150, 120}, "beacon-hill"},
         {{20, 20}, "ridge-copse"}, {{40, 120}, "ridge-copse"}, {{120, 240}, "fen-carr"}},
    };
}

// The local origin is world (0, 356). The jetty at (118, 60) is thus at world z = 416, where coast
// is 0.19 and the ground about 2.9 m above the common sea level. Moving it south or west soon puts
// it under water.
Scenery saltmarsh_bay() {
    // The village keeps to the higher ground in the north-east; only the jetty and the
    // boathouse reach down towards the shore, still on dry land.
    return {
        {"village", "Saltmarsh", {{120, 6}, {210, 6}, {210, 52}, {120, 52}}},
        {{"pinewood", "woodland", {{216, 4}, {252, 4}, {252, 52}, {216, 52}}},
         {"fields", "farmland", {{196, 60}, {250, 60}, {250, 100}, {196, 100}}}},
        {{"harbour-road", "Harbour Road", 5.0, {{170, 0}, {168, 28}, {150, 46}, {126, 58}}},
         {"coast-road", "Coast Road", 4.0, {{168, 28}, {210, 40}, {256, 48}}}},
        {{"hedge-fields", {{196, 58}, {250, 58}}}, {"hedge-fields-west", {{194, 60}, {194, 100}}}},
        {{"cottage", {156, 14}, 90, "harbour-road"},
         {"cottage", {152, 30}, 90, "harbour-road"},
         {"cottage", {184, 20}, 270, "harbour-road"},
         {"cottage", {190, 48}, 0, "coast-road"},
         {"cottage", {138, 44}, 45, "harbour-road"},
         {"well", {176, 10}, 0, nullptr},
         {"boathouse", {136, 62}, 30, "harbour-road"},
         {"jetty", {118, 60}, 30, "harbour-road"}},
        {{"pinewood", {222, 10}, 3, 4, 12, {"pine"}}},
        {{{226, 14}, "pinewood"}, {{240, 30}, "pinewood"}, {{230, 44}, "pinewood"},
         {{210, 70}, "fields"}, {{236, 86}, "fields"}, {{220, 96}, "fields"},
         {{180, 8}, "ridge-copse"}, {{100, 20}, "ridge-copse"}, {{244, 112}, "fen-carr"}},
    };
}

// The wood's stand reaches from (52, 46) to (112, 106), 4 steps of 15 m each way, and so stays
// inside the hill-wood outline.
Scenery wendle_mill() {
    return {
        {"village", "Wendle", {{150, 104}, {248, 104}, {248, 192}, {150, 192}}},
        {{"hill-wood", "woodland", {{40, 36}, {128, 36}, {128, 116}, {40, 116}}},
         {"meadows", "meadow", {{100, 204}, {244, 204}, {244, 250}, {100, 250}}}},
        {{"mill-road", "Mill Road", 5.0, {{0, 112}, {48, 134}, {120, 150}, {190, 148}, {256, 140}}},
         {"meadow-lane", "Meadow Lane", 3.0, {{170, 148}, {172, 204}, {176, 250}}}},
        {{"hedge-meadows", {{100, 200}, {244, 200}}}, {"hedge-wood", {{36, 36}, {36, 116}}}},
        {{"watermill", {10, 100}, 90, "mill-road"},
         {"cottage", {160, 136}, 180, "mill-road"},
         {"cottage", {186, 134}, 180, "mill-road"},
         {"cottage", {214, 132}, 180, "mill-road"},
         {"cottage", {158, 164}, 0, "mill-road"},
         {"cottage", {196, 164}, 0, "mill-road"},
         {"barn", {232, 170}, 0, "mill-road"},
         {"well", {186, 180}, 0, nullptr}},
        {{"hill-wood", {52, 46}, 5, 5, 15, {"oak", "beech", "oak"}}, {"meadows", {120, 226}, 4, 1, 34, {"oak"}}},
        {{{60, 50}, "hill-wood"}, {{90, 70}, "hill-wood"}, {{110, 100}, "hill-wood"}, {{70, 105}, "hill-wood"},
         {{130, 230}, "meadows"}, {{220, 240}, "meadows"},
         {{20, 20}, "ridge-copse"}, {{240, 30}, "ridge-copse"}, {{30, 190}, "fen-carr"}},
    };
}

// A point is written as a pair with x first and z second, not as an object with keys.
Json point(Point p) { return JsonArray{Json(p.x), Json(p.z)}; }

Json polyline(const Line& points) {
    JsonArray result;
    for (const Point& p : points) result.push_back(point(p));
    return result;
}

// With a null id the key is still written, holding an empty Json instead of a string, so each
// record has the same set of keys.
Json reference(const char* id) { return id ? Json(id) : Json(); }

// Turns the tables into the runtime document. Ids of buildings and trees come from the length of
// the list so far, plus one: Harrow's well, fifth in its list, is "prefab-5". Inserting an entry
// therefore renumbers those after it.
Json runtime_scenery(const Scenery& scenery, const std::string& terrain_digest) {
    JsonArray land_use, roads, hedgerows, prefabs, trees;
    for (const Region& region : scenery.land_use)
        land_use.push_back(JsonObject{{"id", region.id}, {"kind", region.label}, {"points", polyline(region.outline)}});
    for (const Road& road : scenery.roads)
        roads.push_back(JsonObject{
            {"id", road.id}, {"name", road.name}, {"width_m", road.width_m}, {"points", polyline(road.points)}});
    for (const Hedgerow& hedgerow : scenery.hedgerows)
        hedgerows.push_back(JsonObject{{"id", hedgerow.id}, {"points", polyline(hedgerow.points)}});
    for (const Building& building : scenery.buildings)
        prefabs.push_back(JsonObject{{"id", "prefab-" + std::to_string(prefabs.size() + 1)},
                                     {"asset_id", building.asset},
                                     {"x_m", building.at.x},
                                     {"z_m", building.at.z},
                                     {"rotation_deg", building.rotation_deg},
                                     {"frontage_road_id", reference(building.frontage_road)}});
    // Tree numbers run on from stand to stand. Harrow's first stand has 4 * 6 = 24 trees, so its
    // second begins at "tree-25".
    for (const Stand& stand : scenery.stands)
        for (int row = 0; row < stand.rows; ++row)
            for (int column = 0; column < stand.columns; ++column) {
                // Counts along the rows, so the assets carry on from one row to the next. With 5
                // columns and 3 assets, row 1 starts at k = 5 and takes asset 2. Where columns and
                // assets are equal in number, each column holds one kind.
                const std::size_t k = static_cast<std::size_t>(row * stand.columns + column);
                trees.push_back(JsonObject{{"id", "tree-" + std::to_string(trees.size() + 1)},
                                           {"asset_id", stand.assets[k % stand.assets.size()]},
                                           {"x_m", stand.first.x + stand.step_m * column},
                                           {"z_m", stand.first.z + stand.step_m * row},
                                           {"source_region_id", reference(stand.region)}});
            }
    return JsonObject{
        {"format", "quenfold-runtime-scenery"},
        {"schema_version", 3},
        {"coordinate_system", "X east/right, terrain Y elevation, Z south/down; metres"},
        {"world", JsonObject{{"width_m", SOURCE_M}, {"depth_m", SOURCE_M}, {"terrain_spacing_m", SPACING_M}}},
        {"terrain_float32_sha256", terrain_digest},
        {"place_regions",
         JsonArray{JsonObject{{"id", scenery.village.id},
                              {"name", scenery.village.label},
                              {"points", polyline(scenery.village.outline)}}}},
        {"land_use_regions", std::move(land_use)},
        {"roads", std::move(roads)},
        {"hedgerows", std::move(hedgerows)},
        {"prefab_instances", std::move(prefabs)},
        {"vegetation_instances", std::move(trees)},
    };
}

// Builds the separate list of imported plants, which shares no entries with the trees from the
// stands.
Json imported_vegetation(const Source& source, const Scenery& scenery) {
    JsonArray objects;
    const char* species[] = {"quercus_robur", "fagus_sylvatica", "betula_pendula"};
    // Species, rotation and scale all follow from the index, so output is the same on every run.
    // Nine plants span rotations 0 to 320 degrees and scales 0.9 to 1.3.
    for (std::size_t i = 0; i < scenery.imported.size(); ++i) {
        const Plant& plant = scenery.imported[i];
        objects.push_back(JsonObject{{"x_m", plant.at.x},
                                     {"z_m", plant.at.z},
                                     {"source_region_id", plant.region},
                                     {"model_or_species", species[i % 3]},
                                     {"type", "tree"},
                                     {"rotation_deg", 40.0 * static_cast<double>(i)},
                                     {"scale", 0.9 + 0.05 * static_cast<double>(i)}});
    }
    // The count must stay ahead of the moved list: braced entries are evaluated in order, and the
    // size has to be read before objects is emptied.
    return JsonObject{{"generated_object_count", static_cast<long long>(objects.size())},
                      {"project_id", std::string("proj-") + source.id},
                      {"project_name", source.project},
                      {"objects", std::move(objects)}};
}

// Every bundle gets this same catalogue, including assets its own scenery does not use. An asset
// newly named in the scenery needs an entry here, unless it is meant to stay unresolved.
Json asset_catalog() {
    // "windmill" and "beech" are left out on purpose: the world lists them as unresolved.
    const auto asset = [](const char* category, const char* resource) {
        return Json(JsonObject{{"category", category}, {"resource", resource}});
    };
    return JsonObject{
        {"format", "quenfold-asset-catalog"},
        {"schema_version", 3},
        {"category_defaults", JsonObject{{"tree", JsonObject{{"wind_sway", 0.3}}}}},
        {"assets", JsonObject{{"cottage", asset("building", "models/cottage.glb")},
                              {"barn", asset("building", "models/barn.glb")},
                              {"chapel", asset("building", "models/chapel.glb")},
                              {"watermill", asset("building", "models/watermill.glb")},
                              {"boathouse", asset("building", "models/boathouse.glb")},
                              {"jetty", asset("prop", "models/jetty.glb")},
                              {"well", asset("prop", "models/well.glb")},
                              {"oak", asset("tree", "models/oak.glb")},
                              {"birch", asset("tree", "models/birch.glb")},
                              {"pine", asset("tree", "models/pine.glb")},
                              {"apple", asset("tree", "models/apple.glb")}}},
    };
}

// Indented JSON for the layout, which people read and edit; keys keep their order.
void pretty(const Json& value, std::string& out, int depth) {
    // Members sit one level deeper than the bracket that closes them: at depth 0, two spaces
    // against none.
    const std::string indent(2 * (depth + 1), ' '), close(2 * depth, ' ');
    // Only filled objects, and arrays whose first item is an object, are spread over lines.
    // Numbers, strings, empty containers and other arrays are written compactly by the last
    // branch.
    if (value.is_object() && !value.as_object().empty()) {
        out += "{\n";
        bool first = true;
        for (const auto& member : value.as_object()) {
            // The separator goes before each member but the first, so no comma trails. Keys are
            // written as they are and must need no JSON escaping.
            out += (first ? "" : ",\n") + indent + "\"" + member.key + "\": ";
            pretty(member.value, out, depth + 1);
            first = false;
        }
        out += "\n" + close + "}";
    } else if (value.is_array() && !value.as_array().empty() && value.as_array()[0].is_object()) {
        out += "[\n";
        bool first = true;
        for (const auto& item : value.as_array()) {
            out += (first ? "" : ",\n") + indent;
            pretty(item, out, depth + 1);
            first = false;
        }
        out += "\n" + close + "]";
    } else {
        std::string text = veldrane::contracts::json_bytes(value);
        // This relies on json_bytes ending its text with one extra character, such as a line end.
        // Were there none, the value 35 would come out as 3.
        text.pop_back();
        out += text;
    }
}

// Hashes the heights as 4-byte floats in the machine's own byte order. The input is the exact
// heights, before they are rounded to 16-bit samples.
std::string float32_digest(const std::vector<double>& heights) {
    std::string bytes;
    for (double h : heights) {
        const float f = static_cast<float>(h);
        char raw[4];
        // Copies the float's bit pattern, which is what the digest covers, not its text form.
        std::memcpy(raw, &f, 4);
        bytes.append(raw, 4);
    }
    return veldrane::contracts::sha256(bytes);
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // Without an argument the output goes to the source tree given by the build's
    // VELDRANE_SOURCE_DIR macro.
    const fs::path out = argc > 1 ? fs::path(argv[1]) : fs::path(VELDRANE_SOURCE_DIR) / "examples";
    fs::create_directories(out / "bundles");
    JsonArray entries;
    for (const Source& source : SOURCES) {
        // Comes first because the elevation range, the samples and the digest are all derived from
        // it.
        const Terrain terrain = source_terrain(source);
        veldrane::test_support::TerrainShape shape;
        shape.points_x = shape.points_z = POINTS;
        shape.spacing_m = SPACING_M;
        shape.sea_level_m = source.sea_level_m;
        shape.lowland_reference_elevation_m = source.sea_level_m + 20.0;
        // The range must hold the sea level as well as the ground, with 5 m to spare. With a
        // lowest point of 3.7 and a sea level of 2.5, the floor is 3, the smaller value 2.5 and
        // the result -2.5.
        shape.minimum_elevation_m = std::min(std::floor(terrain.minimum_m), source.sea_level_m) - 5.0;
        // The lowland reference must fit in too. As it lies 20 m above the sea, the range is at
        // least 5 + 20 + 5 = 30 m and the division by span below is never by zero.
        shape.maximum_elevation_m = std::max(std::ceil(terrain.maximum_m), shape.lowland_reference_elevation_m) + 5.0;

        veldrane::test_support::BundleOptions options;
        options.shape = shape;
        auto fixture = veldrane::test_support::valid_bundle(options);
        // The fixture's own samples have to go first, since the loop below appends.
        fixture.samples.clear();
        const double span = shape.maximum_elevation_m - shape.minimum_elevation_m;
        // Maps the range onto 0 to 65535. With a minimum of -5 and a span of 100, a height of 45
        // gives 32767.5, which rounds to 32768 in the default mode. The 5 m margins keep every
        // result inside 16 bits, so the cast cannot overflow.
        for (double h : terrain.heights_m)
            fixture.samples.push_back(
                static_cast<std::uint16_t>(std::nearbyint((h - shape.minimum_elevation_m) / span * 65535.0)));
        // The same name goes into the imported vegetation, so both parts of the bundle agree.
        fixture.manifest.at("project_name") = Json(source.project);
        const Scenery scenery = source.scenery();
        fixture.runtime = runtime_scenery(scenery, float32_digest(terrain.heights_m));
        fixture.vegetation = imported_vegetation(source, scenery);
        fixture.catalog = asset_catalog();
        const std::string file = std::string(source.id) + ".zip";
        // Written only after all the replaced parts are in place.
        fixture.write(out / "bundles" / file);
        entries.push_back(JsonObject{{"id", source.id}, {"path", "bundles/" + file},
                                     {"row", source.row}, {"column", source.column}});
    }
    // The target of 0 is the zero of landscape(), the level from which each source's frame was
    // shifted.
    const Json layout = JsonObject{
        {"schema_version", 2},
        {"name", "Harrow Coast"},
        {"transition_width_m", static_cast<int>(GAP_M)},
        {"steep_slope_degrees", 35},
        {"sea_level_policy", JsonObject{{"mode", "normalize"}, {"target_sea_level_m", 0}}},
        {"bundles", std::move(entries)},
    };
    std::string text;
    pretty(layout, text, 0);
    veldrane::test_support::write_bytes(out / "layout.json", text + "\n");
    std::printf("Example world written to %s\n", out.string().c_str());
    return 0;
}
