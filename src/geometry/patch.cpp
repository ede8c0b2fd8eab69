// Patch kinds by name and the world vertices along a patch's sides.
#include "geometry/patch.hpp"

#include <array>

namespace veldrane::geometry {

namespace {
// Indexed by the enumerator's value, so the names must stand in the order in which PatchKind
// declares them; parse_kind turns an index back into a kind the same way.
constexpr std::array<std::string_view, 3> KIND_NAMES = {"source", "transition", "corner"};
}

std::string_view kind_name(PatchKind kind) { return KIND_NAMES[static_cast<std::size_t>(kind)]; }

std::optional<PatchKind> parse_kind(std::string_view name) {
    // The match is exact, case included; any other name gives nullopt.
    for (std::size_t i = 0; i < KIND_NAMES.size(); ++i)
        if (KIND_NAMES[i] == name) return static_cast<PatchKind>(i);
    return std::nullopt;
}

// Position i here names the vertex of sample i in edge(side), which lets reconcile_seams pair them
// by index. With 3 columns and 2 rows at (10, 20), east gives (12, 20) and (12, 21). A corner
// vertex appears on both sides that meet there.
std::vector<GridVertex> Patch::edge_coordinates(Side side) const {
    const auto columns = static_cast<std::int64_t>(nx());
    const auto rows = static_cast<std::int64_t>(nz());
    std::vector<GridVertex> vertices;
    switch (side) {
        case Side::north:
        case Side::south: {
            const std::int64_t z = side == Side::north ? grid_z : grid_z + rows - 1;
            vertices.reserve(static_cast<std::size_t>(columns));
            for (std::int64_t i = 0; i < columns; ++i) vertices.push_back({grid_x + i, z});
            break;
        }
        case Side::west:
        case Side::east: {
            const std::int64_t x = side == Side::west ? grid_x : grid_x + columns - 1;
            vertices.reserve(static_cast<std::size_t>(rows));
            for (std::int64_t i = 0; i < rows; ++i) vertices.push_back({x, grid_z + i});
            break;
        }
    }
    return vertices;
}

}  // namespace veldrane::geometry
