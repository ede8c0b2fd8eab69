// The glb container: a 12-byte header, the JSON chunk padded with spaces, the binary chunk.
// The JSON is planned first (gltf_document.cpp), so the header and every offset are known
// before the binary chunk is streamed through a block buffer, one row of a patch at a time.
#include "export/gltf/glb.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "contracts/error.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/new_file.hpp"
#include "contracts/progress.hpp"
#include "export/block_writer.hpp"
#include "export/gltf/glb_container.hpp"
#include "export/gltf/gltf_document.hpp"
#include "export/gltf/gltf_frame.hpp"
#include "export/gltf/line_mesh.hpp"
#include "export/terrain_colours.hpp"

namespace veldrane::exporter {

namespace {

// Turns the plan from plan_gltf into bytes in a single forward pass: the header, the JSON text
// with the placed items' nodes in its middle, then the patches, the water quads and the lines. The
// plan has already fixed every offset, so each writer must append exactly the bytes, in exactly
// the order, for which gltf_document.cpp made buffer views. Vertices are computed again rather
// than kept from planning, by the same calls that gave the accessor bounds. write_glb compares the
// final count with the planned length before it publishes the file, and throws when they differ.
static_assert(std::endian::native == std::endian::little, "glb numbers are little-endian, as this machine's");

constexpr std::size_t BLOCK_BYTES = std::size_t{4} << 20;

// The next multiple of 4: 13 gives 16 / 4 * 4 = 16, and 16 gives 19 / 4 * 4 = 16 again.
std::uint64_t padded(std::uint64_t bytes) { return (bytes + 3) / 4 * 4; }

// Goes through memcpy because `at` need not be aligned for T, and returns the place after the
// value so that calls can be chained. T decides how many bytes are written: a double passed
// without its cast to float would take 8 bytes and push the rest of the vertex out of place.
template <class T>
char* store(char* at, T value) {
    std::memcpy(at, &value, sizeof value);
    return at + sizeof value;
}

char* store_u32s(char* at, std::initializer_list<std::uint32_t> values) {
    for (const std::uint32_t value : values) at = store(at, value);
    return at;
}

// Writes a patch at full resolution: all its vertices row by row, then six indices a cell. x and u
// depend on the column alone, z and v on the row alone, so the first two are computed once for the
// patch and the others once a row. The order of the fields must stay that of the accessor offsets
// in patch_node: position at 0, normal at 12, texture coordinate at 24, colour at 32.
void write_patch(BlockWriter& out, const World& world, const TerrainPatch& patch, const GltfFrame& frame,
                 const TerrainColours& colours) {
    const std::size_t nx = patch.heights.columns(), nz = patch.heights.rows();
    std::vector<float> xs(nx), us(nx);
    for (std::size_t column = 0; column < nx; ++column) {
        xs[column] = frame.x(patch.grid_x + static_cast<std::int64_t>(column));
        us[column] = frame.u(patch.grid_x + static_cast<std::int64_t>(column));
    }
    std::vector<Normal> normals(nx);
    for (std::size_t row = 0; row < nz; ++row) {
        contracts::check_interrupt();
        row_normals(patch, world.seams, world.grid.spacing_m(), row, normals.data());
        const std::int64_t gz = patch.grid_z + static_cast<std::int64_t>(row);
        const float z = frame.z(gz), v = frame.v(gz);
        const double* heights = patch.heights.row(row);
        for (std::size_t column = 0; column < nx; ++column) {
            const Normal& n = normals[column];
            char* at = out.claim(TERRAIN_VERTEX_BYTES);
            at = store(at, xs[column]);
            at = store(at, static_cast<float>(heights[column]));
            at = store(at, z);
            at = store(at, static_cast<float>(n.x));
            at = store(at, static_cast<float>(n.y));
            at = store(at, static_cast<float>(n.z));
            at = store(at, us[column]);
            at = store(at, v);
            store(at, colours.of(heights[column]));
        }
    }
    // Two triangles a cell, split from northwest to southeast, counter-clockwise seen from
    // above (+y): with x east and z south, nw -> sw -> se turns left.
    const auto columns = static_cast<std::uint32_t>(nx);
    for (std::uint32_t row = 0; row + 1 < nz; ++row) {
        contracts::check_interrupt();
        for (std::uint32_t column = 0; column + 1 < columns; ++column) {
            // Vertices are numbered from the patch's own first one, since each patch has its own
            // vertex view. With 3 columns, the cell at row 0, column 0 has nw 0, ne 1, sw 3 and se
            // 4, which gives the triangles 0, 3, 4 and 0, 4, 1.
            const std::uint32_t nw = row * columns + column, ne = nw + 1, sw = nw + columns, se = sw + 1;
            store_u32s(out.claim(6 * INDEX_BYTES), {nw, sw, se, nw, se, ne});
        }
    }
}

// A simplified patch: its kept samples in order, each by the same computations as above, then
// its triangles.
void write_simplified_patch(BlockWriter& out, const World& world, const TerrainPatch& patch, const PatchMesh& mesh,
                            const GltfFrame& frame, const TerrainColours& colours) {
    const auto nx = static_cast<std::uint32_t>(patch.nx());
    for (std::size_t i = 0; i < mesh.samples.size(); ++i) {
        if (i % 65536 == 0) contracts::check_interrupt();
        // A sample is row * nx + column in the full patch: with nx = 5, sample 13 is row 2, column
        // 3. The mesh's indices count positions in `samples`, not these numbers.
        const std::uint32_t row = mesh.samples[i] / nx, column = mesh.samples[i] % nx;
        const std::int64_t x = patch.grid_x + column, z = patch.grid_z + row;
        const double height = patch.heights(row, column);
        const Normal n = vertex_normal(patch, world.seams, world.grid.spacing_m(), row, column);
        char* at = out.claim(TERRAIN_VERTEX_BYTES);
        for (const float value : {frame.x(x), static_cast<float>(height), frame.z(z), static_cast<float>(n.x),
                                  static_cast<float>(n.y), static_cast<float>(n.z), frame.u(x), frame.v(z)})
            at = store(at, value);
        store(at, colours.of(height));
    }
    for (std::size_t i = 0; i < mesh.indices.size(); i += 3) {
        // 196608 is 3 * 65536: i moves in steps of 3, so the test is met once every 65536
        // triangles.
        if (i % 196608 == 0) contracts::check_interrupt();
        store_u32s(out.claim(3 * INDEX_BYTES), {mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]});
    }
}

// One flat quad over the patch's whole extent, from its first to its last grid index. The corners
// run northwest, southwest, southeast, northeast, so the triangles 0, 1, 2 and 0, 2, 3 turn
// counter-clockwise seen from above, as the terrain's do.
void write_water(BlockWriter& out, const WaterRegion& water, const TerrainPatch& patch, const GltfFrame& frame) {
    const float west = frame.x(patch.grid_x), east = frame.x(patch.grid_x + patch.nx() - 1);
    const float north = frame.z(patch.grid_z), south = frame.z(patch.grid_z + patch.nz() - 1);
    const float level = static_cast<float>(water.level_m);
    const float corners[4][2] = {{west, north}, {west, south}, {east, south}, {east, north}};
    for (const auto& corner : corners) {
        char* at = out.claim(WATER_VERTEX_BYTES);
        for (const float value : {corner[0], level, corner[1], 0.0f, 1.0f, 0.0f}) at = store(at, value);
    }
    store_u32s(out.claim(6 * INDEX_BYTES), {0, 1, 2, 0, 2, 3});
}

// The line's rungs again, as planned: the ribbon's vertices, its indices and the centreline
// go to three places of the chunk, so the rungs are made three times rather than held.
void write_line(BlockWriter& out, const World& world, const SceneryLine& line, std::uint64_t rungs,
                const GltfFrame& frame) {
    // line_node makes no mesh, and so no buffer views, for such a line; a byte written here would
    // shift all that follows.
    if (rungs < 2) return;
    const auto each_rung = [&](const std::function<void(const GlbRung&)>& visit) {
        std::uint64_t seen = 0;
        glb_rungs(world.grid, frame, line, [&](const GlbRung& rung) {
            ++seen;
            visit(rung);
        });
        // The planned count fixed the sizes of the views, so a pass that gives another number of
        // rungs cannot be written in their place.
        if (seen != rungs) throw std::logic_error("line rungs differ from their plan");
    };
    each_rung([&](const GlbRung& rung) {
        char* at = out.claim(2 * LINE_POINT_BYTES);
        for (const float value : rung.left) at = store(at, value);
        for (const float value : rung.right) at = store(at, value);
    });
    for (std::uint64_t k = 0; k + 1 < rungs; ++k) {
        // Rung k put its left point at 2k and its right point at 2k + 1. For k = 1 that is l = 2,
        // r = 3, next_l = 4, next_r = 5, and the triangles are 2, 3, 5 and 2, 5, 4.
        const auto l = static_cast<std::uint32_t>(2 * k), r = l + 1, next_l = l + 2, next_r = l + 3;
        store_u32s(out.claim(6 * INDEX_BYTES), {l, r, next_r, l, next_r, next_l});
    }
    each_rung([&](const GlbRung& rung) {
        char* at = out.claim(LINE_POINT_BYTES);
        for (const float value : rung.centre) at = store(at, value);
    });
}

}  // namespace

// JSON of 10 bytes and a binary chunk of 36 give 12 + 8 + 12 + 8 + 36 = 76.
std::uint64_t glb_length(std::uint64_t json_bytes, std::uint64_t binary_bytes) {
    const std::uint64_t total =
        GLB_HEADER_BYTES + CHUNK_HEADER_BYTES + padded(json_bytes) + CHUNK_HEADER_BYTES + padded(binary_bytes);
    contracts::require(total <= MAX_GLB_BYTES, [&] {
        return "The glb file would hold " + std::to_string(total) + " bytes, more than the format's limit of " +
               std::to_string(MAX_GLB_BYTES);
    });
    return total;
}

GlbSummary write_glb(const World& world, const std::filesystem::path& output, const SimplifiedTerrain* terrain) {
    contracts::progress("planning the glTF document");
    GltfPlan plan = plan_gltf(world, terrain);
    const std::uint64_t json_bytes = plan.json_bytes();
    // Passing this check also means that the lengths cast to 32 bits below lose nothing.
    const std::uint64_t total = glb_length(json_bytes, plan.binary_bytes);

    contracts::NewFile file(output);
    BlockWriter out(file, BLOCK_BYTES);
    store_u32s(out.claim(GLB_HEADER_BYTES), {GLB_MAGIC, GLB_VERSION, static_cast<std::uint32_t>(total)});
    store_u32s(out.claim(CHUNK_HEADER_BYTES), {static_cast<std::uint32_t>(padded(json_bytes)), JSON_CHUNK});
    out.put(plan.json_head);
    const GltfFrame frame(world.grid);
    const Scenery& scenery = world.scenery;
    // plan.json_head stops inside the node array, after its last node so far, so each placed node
    // brings its own comma in front. plan_gltf measured the same text with that comma, and the
    // order must stay that of scenery.placed because the groups already name these nodes by index.
    for (std::size_t k = 0; k < scenery.placed.size(); ++k) {
        if (k % 4096 == 0) {
            contracts::check_interrupt();
            contracts::progress("writing scenery node", k + 1, scenery.placed.size());
        }
        const PlacedItem& item = scenery.placed[k];
        out.put(",");
        out.put(placed_node_json(item, scenery.sources[item.source], frame));
    }
    out.put(plan.json_tail);
    // The spaces count in the chunk length written above, which is the padded one.
    out.put(std::string(padded(json_bytes) - json_bytes, ' '));
    store_u32s(out.claim(CHUNK_HEADER_BYTES), {static_cast<std::uint32_t>(plan.binary_bytes), BINARY_CHUNK});

    const TerrainColours colours(world.grid.lowest_m(), world.grid.highest_m());
    const std::vector<TerrainPatch>& patches = world.grid.patches();
    for (std::size_t i = 0; i < patches.size(); ++i) {
        contracts::progress("writing patch", i + 1, patches.size());
        // The same choice as `full` in plan_gltf; if the two differed, the patch would not fit its
        // views.
        if (terrain && !terrain->full_resolution())
            write_simplified_patch(out, world, patches[i], terrain->patches[i], frame, colours);
        else
            write_patch(out, world, patches[i], frame, colours);
    }
    for (const WaterRegion& water : world.water) write_water(out, water, patches[water.patch], frame);
    const std::vector<SceneryLine>& lines = world.scenery.lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        contracts::progress("writing line", i + 1, lines.size());
        write_line(out, world, lines[i], plan.rungs[i], frame);
    }
    out.flush();
    // Thrown before publish() is reached, so a file of the wrong length is not published.
    if (out.written() != total) throw std::logic_error("glb length differs from its plan");
    contracts::progress("flushing the file to disk");
    file.publish();

    GlbSummary summary{total, patches.size(), plan.terrain_vertices, plan.scenery_nodes, world.seams.size(),
                       plan.largest_seam_angle_deg, 0, std::nullopt};
    // Filled in whenever a simplified terrain was passed, even one that reports full resolution
    // and whose patches were therefore written whole.
    if (terrain) {
        summary.full_vertices = terrain->full_vertices;
        summary.max_vertical_error_m = terrain->max_vertical_error_m;
    }
    return summary;
}

}  // namespace veldrane::exporter
