// The four sides of a patch, in the fixed order every pass over sides uses, and the side
// across from each.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace veldrane::geometry {

enum class Side : std::uint8_t { north, east, south, west };

inline constexpr std::array<Side, 4> SIDES = {Side::north, Side::east, Side::south, Side::west};

// Read as a map: OPPOSITE[Side::east] is Side::west.
struct OppositeSides {
    constexpr Side operator[](Side side) const {
        switch (side) {
            case Side::north: return Side::south;
            case Side::east: return Side::west;
            case Side::south: return Side::north;
            case Side::west: return Side::east;
        }
        return side;
    }
};
inline constexpr OppositeSides OPPOSITE{};

// "north", "east", "south" or "west".
constexpr std::string_view side_name(Side side) {
    switch (side) {
        case Side::north: return "north";
        case Side::east: return "east";
        case Side::south: return "south";
        case Side::west: return "west";
    }
    return {};
}

constexpr std::optional<Side> parse_side(std::string_view name) {
    for (Side side : SIDES)
        if (side_name(side) == name) return side;
    return std::nullopt;
}

}  // namespace veldrane::geometry
