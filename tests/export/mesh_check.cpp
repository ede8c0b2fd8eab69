// Meshes by world grid vertex and their error, searched vertex by vertex through each
// triangle's bounding box.
#include "mesh_check.hpp"

#include <algorithm>
#include <cmath>

namespace veldrane::exporter::testing {

// Positions in the file are floats in metres about a centre, so each is moved back by the offsets
// and rounded to the nearest grid index. Heights are not taken from here: measured_error looks
// them up in the grid.
ReadMesh read_mesh(const Glb& glb, std::string_view node, double spacing_m, double offset_x_m, double offset_z_m) {
    const std::size_t position = glb.attribute(node, "POSITION");
    const contracts::Json& accessor = glb.accessor(position);
    const contracts::Json& view = glb.json.at("bufferViews").as_array()[static_cast<std::size_t>(accessor.at("bufferView").as_integer())];
    // The distance between vertices in the buffer is the size of one whole vertex. As POSITION
    // comes first, that many bytes from it hold every attribute of the vertex.
    const auto stride = static_cast<std::size_t>(view.at("byteStride").as_integer());
    const std::vector<float> positions = glb.floats(position);
    ReadMesh mesh;
    for (std::size_t k = 0; k < positions.size() / 3; ++k) {
        const std::string_view first = glb.element_bytes(position, k);
        // Rounding removes the float's error: at a spacing of 0.3, index 7 is stored as 2.0999999,
        // and dividing gives 6.9999997.
        mesh.vertices.push_back({std::llround((positions[3 * k] + offset_x_m) / spacing_m),
                                 std::llround((positions[3 * k + 2] + offset_z_m) / spacing_m),
                                 std::string(first.data(), stride)});
    }
    mesh.indices = glb.indices(static_cast<std::size_t>(glb.primitive(node).at("indices").as_integer()));
    return mesh;
}

// Integer arithmetic keeps the sign exact, and points on one line give 0. From (0, 0) south to (0,
// 1) and east to (1, 0) gives 1.
std::int64_t twice_area(const MeshVertex& a, const MeshVertex& b, const MeshVertex& c) {
    return (c.x - a.x) * (b.z - a.z) - (b.x - a.x) * (c.z - a.z);
}

// Expects counter-clockwise triangles that have an area: clockwise ones would fail the inside
// test, and flat ones make the divisor 0.
double measured_error(const ReadMesh& mesh, const WorldGrid& grid) {
    double largest = 0.0;
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
        const MeshVertex& a = mesh.vertices[mesh.indices[t]];
        const MeshVertex& b = mesh.vertices[mesh.indices[t + 1]];
        const MeshVertex& c = mesh.vertices[mesh.indices[t + 2]];
        const double ha = grid.height(a.x, a.z), hb = grid.height(b.x, b.z), hc = grid.height(c.x, c.z);
        const double ux = static_cast<double>(b.x - a.x), uz = static_cast<double>(b.z - a.z);
        const double vx = static_cast<double>(c.x - a.x), vz = static_cast<double>(c.z - a.z);
        const double det = ux * vz - uz * vx;
        // Solves for the plane's rise per cell east and south from the two edges leaving a. With
        // edges (0, 1) and (1, 0) and heights 1, 2 and 4 at a, b and c, gx is 3 and gz is 1.
        const double gx = ((hb - ha) * vz - (hc - ha) * uz) / det, gz = ((hc - ha) * ux - (hb - ha) * vx) / det;
        for (std::int64_t z = std::min({a.z, b.z, c.z}); z <= std::max({a.z, b.z, c.z}); ++z)
            for (std::int64_t x = std::min({a.x, b.x, c.x}); x <= std::max({a.x, b.x, c.x}); ++x) {
                const MeshVertex p{x, z, {}};
                // A point on an edge gives 0 and counts as covered, so no vertex between two
                // triangles is missed.
                if (twice_area(a, b, p) < 0 || twice_area(b, c, p) < 0 || twice_area(c, a, p) < 0) continue;
                const double surface = ha + gx * static_cast<double>(x - a.x) + gz * static_cast<double>(z - a.z);
                largest = std::max(largest, std::fabs(surface - grid.height(x, z)));
            }
    }
    return largest;
}

}  // namespace veldrane::exporter::testing
