// The summary of a compilation report or validation summary, as printed on success.
#include "cli/summary.hpp"

#include "contracts/number_text.hpp"

namespace veldrane::cli {

using contracts::general_format;
using contracts::Json;

void print_summary(std::ostream& out, std::string_view verb, const Json& summary) {
    out << verb << ' ' << summary["source_count"].as_integer() << " sources, " << summary["patch_count"].as_integer()
        << " patches, " << summary["boundary_count"].as_integer() << " shared boundaries.\n";

    const Json* policy = summary.find("sea_level_policy");
    if (policy && policy->is_object() && (*policy)["mode"] == Json("normalize")) {
        out << "Common sea level: " << general_format((*policy)["target_sea_level_m"].as_number())
            << " m (including connectors).\n";
        for (const Json& record : summary["source_elevations"].as_array()) {
            out << "source " << record["source_id"].as_string() << ": vertical offset "
                << general_format(record["vertical_offset_m"].as_number(), true) << " m\n";
        }
    }

    for (const Json& warning : summary["warnings"].as_array()) out << "warning: " << warning.as_string() << '\n';
}

}  // namespace veldrane::cli
