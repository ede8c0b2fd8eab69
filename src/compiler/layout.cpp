// Layout loading: strict reading, the schema of the layout's own version, then the grid
// checks the schema cannot express (unique cells and ids, a rectangle from (0, 0)).
#include "compiler/layout.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "contracts/error.hpp"
#include "contracts/read_document.hpp"
#include "contracts/number_text.hpp"
#include "contracts/schema_catalog.hpp"

namespace veldrane::compiler {

using contracts::Json;
using contracts::require;

namespace {

constexpr const char* RECTANGLE_MESSAGE = "Layout must be a fully occupied rectangle starting at row/column 0";

// The schema admits only whole, non-negative numbers, so this changes no value. A whole
// float too large for an integer can never be a cell of a full rectangle of array entries.
std::int64_t make_integer(Json& number) {
    if (number.is_real()) {
        double value = number.as_real();
        require(value < 9223372036854775808.0, RECTANGLE_MESSAGE);
        number = Json(static_cast<std::int64_t>(value));
    }
    return number.as_integer();
}

}  // namespace

Json load_layout(const std::filesystem::path& path) {
    Json layout = contracts::read_document(path, "a layout");
    int version = contracts::schema_version(layout);
    contracts::validate_schema(layout, "layout-v" + std::to_string(version) + ".schema.json", "layout");

    auto& bundles = layout.at("bundles").as_array();
    std::set<std::pair<std::int64_t, std::int64_t>> cells;
    std::unordered_set<std::string> ids;
    std::int64_t last_row = 0;
    std::int64_t last_column = 0;
    for (Json& entry : bundles) {
        std::int64_t row = make_integer(entry.at("row"));
        std::int64_t column = make_integer(entry.at("column"));
        require(cells.emplace(row, column).second,
                [&] { return "Duplicate layout cell: " + contracts::pair_text(row, column); });
        const std::string& id = entry.at("id").as_string();
        require(ids.insert(id).second, [&] { return "Duplicate bundle ID: " + id; });
        last_row = std::max(last_row, row);
        last_column = std::max(last_column, column);
    }
    // rows x columns == cells, compared without forming a product that could overflow: a
    // full rectangle has no index beyond the number of cells.
    auto count = static_cast<std::int64_t>(cells.size());
    require(last_row < count && last_column < count && (last_row + 1) * (last_column + 1) == count,
            RECTANGLE_MESSAGE);

    auto& members = layout.as_object();
    if (!members.contains("transition_width_m")) members.set("transition_width_m", DEFAULT_TRANSITION_WIDTH_M);
    if (!members.contains("steep_slope_degrees")) members.set("steep_slope_degrees", DEFAULT_STEEP_SLOPE_DEGREES);

    std::stable_sort(bundles.begin(), bundles.end(), [](const Json& a, const Json& b) {
        return std::pair(a.at("row").as_integer(), a.at("column").as_integer()) <
               std::pair(b.at("row").as_integer(), b.at("column").as_integer());
    });
    return layout;
}

Json sea_level_policy(const Json& layout) {
    if (const Json* policy = layout.find("sea_level_policy")) return *policy;
    return contracts::JsonObject{{"mode", "preserve"}};
}

}  // namespace veldrane::compiler
