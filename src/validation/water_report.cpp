// Water levels, bounds and statistics are copies or recomputations of values the validator
// has already established, so they compare exactly. The statistics were recomputed, with the
// compiler's own routine, as each heightfield was read.
#include "validation/water_report.hpp"

#include <optional>

#include "contracts/error.hpp"
#include "contracts/interrupt.hpp"
#include "elevation/sea_level.hpp"

namespace veldrane::validation {

using contracts::Json;
using contracts::JsonArray;
using contracts::require;

// Coverage is proved by counting. A region is accepted only if its patch is known, allowed and not
// yet in `seen`, so once the sizes match, no patch can be left out. With 4 expected patches, a
// repeated region fails on the insert and a list of 3 fails on the final count.
void validate_water(const Json& world, const Json& policy, const PatchMap& patches,
                    const std::unordered_set<std::string>& source_patches) {
    const bool normalize = policy.at("mode") == Json("normalize");
    // The map holds pointers into `world`, which owns the sources. It is consulted only when the
    // mode is not normalize.
    std::unordered_map<std::string, const Json*> sources;
    for (const Json& source : world.at("sources").as_array()) sources.emplace(source.at("id").as_string(), &source);

    std::unordered_set<std::string> seen;
    for (const Json& region : world.at("water_regions").as_array()) {
        const Json& patch_id = region.at("patch_id");
        const auto patch = patches.find(patch_id.as_string());
        // The order of the tests matters: the iterator must be known to be valid before it is
        // dereferenced below, and the insert comes last so that only a patch that passed the other
        // tests is recorded.
        require(patch != patches.end() && (normalize || source_patches.contains(patch_id.as_string())) &&
                    seen.insert(patch_id.as_string()).second,
                "Duplicate, unknown or unexpected water patch");
        const Json& descriptor = *patch->second;

        // Without normalisation a water patch is a source patch, whose source the lattice
        // checks have tied to an entry of the descriptor.
        const Json& level = normalize ? policy.at("target_sea_level_m")
                                      : sources.at(descriptor.at("source_id").as_string())
                                            ->at("terrain_metadata")
                                            .at("sea_level_m");
        require(region.at("source_id") == descriptor.at("source_id") &&
                    region.at("bounds_m") == descriptor.at("bounds_m") && region.at("level_m") == level,
                "Water region differs from patch bounds/level/source");
    }
    // The size to reach depends on the mode: all patches under normalize, otherwise just the
    // source patches.
    require(seen.size() == (normalize ? patches.size() : source_patches.size()), "Missing patch water region");
}

void validate_report(const Json& report, const Json& world, int version, const Json& policy,
                     const StatisticsMap& statistics, std::size_t boundary_count) {
    const JsonArray& sources = world.at("sources").as_array();
    require(report.at("patch_count") == Json(statistics.size()) && report.at("source_count") == Json(sources.size()) &&
                report.at("boundary_count") == Json(boundary_count) &&
                report.at("compiler_version") == world.at("compiler_version"),
            "Report summary differs from world");

    // Records are rebuilt in the order of the world's sources and compared as one array, so their
    // order in the report counts too. For other versions `policy` is not looked at.
    if (version == 2) {
        JsonArray records;
        for (const Json& source : sources) records.push_back(elevation::source_elevation_record(source));
        require(report.at("sea_level_policy") == policy && report.at("source_elevations") == Json(std::move(records)),
                "Report elevation policy/offsets differ from world");
    }

    // As with water regions, known and unrepeated identifiers plus an equal count mean that the
    // stored records and the recomputed ones match one to one, in whatever order the report lists
    // them.
    std::unordered_set<std::string> seen;
    for (const Json& stored : report.at("patch_statistics").as_array()) {
        contracts::check_interrupt();
        const std::string& id = stored.at("patch_id").as_string();
        const auto recomputed = statistics.find(id);
        require(recomputed != statistics.end() && seen.insert(id).second, "Invalid report patch statistics");
        require(stored == recomputed->second, "Report statistics differ from terrain");
    }
    require(seen.size() == statistics.size(), "Missing report statistics");
}

}  // namespace veldrane::validation
