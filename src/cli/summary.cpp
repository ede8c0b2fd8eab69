// The summary of a compilation report or validation summary, as printed on success; every
// line goes through the console escaping, since identifiers and warnings come from documents.
#include "cli/summary.hpp"

#include <string>

#include "cli/console.hpp"
#include "contracts/number_text.hpp"

namespace veldrane::cli {

using contracts::general_format;
using contracts::Json;

void print_summary(std::ostream& out, std::string_view verb, const Json& summary) {
    write_line(out, std::string(verb) + " " + std::to_string(summary["source_count"].as_integer()) + " sources, " +
                        std::to_string(summary["patch_count"].as_integer()) + " patches, " +
                        std::to_string(summary["boundary_count"].as_integer()) + " shared boundaries.");

    const Json* policy = summary.find("sea_level_policy");
    if (policy && policy->is_object() && (*policy)["mode"] == Json("normalize")) {
        write_line(out, "Common sea level: " + general_format((*policy)["target_sea_level_m"].as_number()) +
                            " m (including connectors).");
        for (const Json& record : summary["source_elevations"].as_array()) {
            write_line(out, "source " + record["source_id"].as_string() + ": vertical offset " +
                                general_format(record["vertical_offset_m"].as_number(), true) + " m");
        }
    }

    for (const Json& warning : summary["warnings"].as_array()) write_line(out, "warning: " + warning.as_string());
}

}  // namespace veldrane::cli
