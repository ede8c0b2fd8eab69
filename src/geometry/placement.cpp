// Patch origins and bounds as integer grid indices times the spacing, with the number-kind
// rule: an integer spacing gives integers, a float spacing floats.
#include "geometry/placement.hpp"

namespace veldrane::geometry {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;
using contracts::json_multiply;

Json metres(std::int64_t grid_index, const Json& spacing) {
    return json_multiply(Json(static_cast<long long>(grid_index)), spacing);
}

Json origin_m(std::int64_t grid_x, std::int64_t grid_z, const Json& spacing) {
    return JsonArray{metres(grid_x, spacing), metres(grid_z, spacing)};
}

Json bounds(std::int64_t grid_x, std::int64_t grid_z, std::int64_t nx, std::int64_t nz,
            const Json& spacing) {
    return JsonObject{
        {"min_x", metres(grid_x, spacing)},
        {"min_z", metres(grid_z, spacing)},
        {"max_x", metres(grid_x + nx - 1, spacing)},
        {"max_z", metres(grid_z + nz - 1, spacing)},
    };
}

}  // namespace veldrane::geometry
