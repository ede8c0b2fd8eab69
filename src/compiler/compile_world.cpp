// The compile command: paths are fixed and the output name is checked before anything is
// read; the layout and bundles are loaded and checked as one world grid, translated to the
// sea-level policy, built into patches, and written into a private stage that is validated
// as a stranger would validate it before it is published under the output name.
#include "compiler/compile_world.hpp"

#include <malloc.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bundle/bundle.hpp"
#include "compiler/layout.hpp"
#include "compiler/package_documents.hpp"
#include "compiler/package_writer.hpp"
#include "compiler/stage_hook.hpp"
#include "compiler/staging.hpp"
#include "compiler/statistics.hpp"
#include "compiler/world_grid.hpp"
#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/new_file.hpp"
#include "contracts/progress.hpp"
#include "contracts/schema_catalog.hpp"
#include "elevation/sea_level.hpp"
#include "geometry/boundaries.hpp"
#include "geometry/lattice.hpp"
#include "scenery/compile_scenery.hpp"
#include "validation/validate_world.hpp"

namespace veldrane::compiler {
namespace {

namespace fs = std::filesystem;
using contracts::Json;
using contracts::JsonArray;
using contracts::absolute_path;

// Shared by the whole process and empty until set_stage_hook fills it; while it is empty,
// run_stage_hook does nothing.
StageHook stage_hook;

// An exception from the hook leaves compile_world before the stage is published.
void run_stage_hook(std::string_view step, const fs::path& stage) {
    if (stage_hook) stage_hook(step, stage);
}

// The list must already stand in the document. Growing it may move its items, so pointers into a
// list hold only once it is complete.
void append(Json& document, std::string_view list, Json item) {
    document.at(list).as_array().push_back(std::move(item));
}

// The path the user knows for a file of the stage: the same under the output.
fs::path under_output(const fs::path& path, const StagingDirectory& stage) {
    const fs::path& root = stage.path();
    auto [root_end, at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    if (root_end != root.end()) return path;
    fs::path shown = stage.output();
    for (; at != path.end(); ++at) shown /= *at;
    return shown;
}

std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// validate_world reads the stage by its path, which is gone once the compile has failed: its
// messages name the files as they would be in the output instead.
void validate_stage(const StagingDirectory& stage) {
    try {
        validation::validate_world(stage.path());
    } catch (const fs::filesystem_error& error) {
        throw fs::filesystem_error(error.code().message(), under_output(error.path1(), stage), error.code());
    } catch (const contracts::CompilerError& error) {
        throw contracts::CompilerError(
            replaced_all(error.message(), stage.path().string(), stage.output().string()));
    }
}

// A trim walks the whole heap and hands back every free page in it, one system call per free
// range, and the pages it hands back are fresh again when next used: it pays only once the
// heap holds much more free memory than a source's small documents leave (a world of hundreds
// of small sources would otherwise trim hundreds of times for nothing).
constexpr std::size_t TRIM_FREE_BYTES = std::size_t{16} << 20;

void release_free_heap() {
    if (mallinfo2().fordblks >= TRIM_FREE_BYTES) malloc_trim(0);
}

}  // namespace

void set_stage_hook(StageHook hook) { stage_hook = std::move(hook); }

Json compile_world(const fs::path& layout_path, const fs::path& output) {
    const fs::path layout_file = absolute_path(layout_path);
    const fs::path target = contracts::new_output_path(output);

    const Json layout = load_layout(layout_file);
    const int version = contracts::schema_version(layout);
    const JsonArray& entries = layout.at("bundles").as_array();

    std::vector<bundle::Bundle> bundles;
    for (const Json& entry : entries) {
        contracts::check_interrupt();
        contracts::progress("loading bundle", bundles.size() + 1, entries.size());
        bundles.push_back(bundle::load_bundle(entry, layout_file.parent_path()));
    }

    require_uniform_bundles(bundles);
    const Json& reference = *bundles.front().metadata;
    const Json spacing_m = reference.at("terrain_spacing_m");
    const double spacing = spacing_m.as_number();
    const Json& points = reference.at("elevation_points");

    WorldShape shape;
    shape.version = version;
    shape.name = layout.at("name");
    shape.spacing_m = spacing_m;
    shape.gap_cells = gap_cells(layout.at("transition_width_m"), spacing_m);
    shape.rows = entries.back().at("row").as_integer() + 1;  // sorted: the largest row and column
    shape.columns = entries.back().at("column").as_integer() + 1;
    shape.points_x = points.at("x").as_integer();
    shape.points_z = points.at("z").as_integer();
    shape.sea_level_policy = sea_level_policy(layout);
    shape.steep_slope_degrees = layout.at("steep_slope_degrees");
    require_point_budget(static_cast<std::uint64_t>(shape.rows), static_cast<std::uint64_t>(shape.columns),
                         static_cast<std::uint64_t>(shape.points_x), static_cast<std::uint64_t>(shape.points_z),
                         static_cast<std::uint64_t>(shape.gap_cells));

    // Version 2 moves every source to the policy; the translated bundle replaces the loaded
    // one, whose grid is released.
    std::map<std::string, elevation::Elevation> elevations;
    if (version == 2) {
        for (bundle::Bundle& source : bundles) {
            contracts::check_interrupt();
            contracts::progress("translating source", elevations.size() + 1, bundles.size());
            elevation::TranslatedSource translated = elevation::transform_source(source, shape.sea_level_policy);
            elevations[source.identifier] = {translated.vertical_offset_m, translated.compiled_elevation};
            source = std::move(translated.bundle);
        }
    }

    contracts::progress("building patches");
    std::vector<geometry::Patch> patches = geometry::build_patches(bundles, spacing, shape.gap_cells);
    contracts::check_interrupt();
    geometry::BoundaryRecords boundaries = geometry::boundary_records(patches, spacing_m);

    Json world = world_skeleton(shape);
    Json report = report_skeleton(shape, static_cast<std::int64_t>(patches.size()),
                                  static_cast<std::int64_t>(boundaries.records.size()));
    const bool normalize = shape.sea_level_policy.at("mode") == Json("normalize");

    StagingDirectory stage(target);
    PackageWriter writer(stage.descriptor(), target, version);

    std::map<std::string, const Json*> source_patches;
    for (std::size_t i = 0; i < patches.size(); ++i) {
        geometry::Patch& patch = patches[i];
        contracts::check_interrupt();
        contracts::progress("writing heightfield", i + 1, patches.size());
        contracts::require(patch.heights->all_finite() && patch.dx->all_finite() && patch.dz->all_finite(),
                           [&] { return "Non-finite terrain or derivative: " + patch.identifier; });
        // The boundaries hold what the derivatives gave: they are not needed any more.
        patch.dx.reset();
        patch.dz.reset();
        patch.dxz.reset();
        // The statistics are taken from the rows while they are written.
        StatisticsScan scan(patch.identifier, patch.kind, patch.lattice_row, patch.nx());
        Json terrain = writer.write_heightfield("terrain/" + patch.identifier + ".json",
                                                heightfield_document(patch, spacing_m, version), *patch.heights,
                                                [&](const double* row) { scan.add_row(row); });
        append(world, "patches", patch_descriptor(patch, spacing_m, std::move(terrain)));

        const Json statistics = scan.record(spacing);
        for (std::string& warning : terrain_warnings(statistics, shape.steep_slope_degrees))
            append(report, "warnings", std::move(warning));
        append(report, "patch_statistics", statistics);
    }
    // Strips and corner patches are written; sources live on in their bundles for the scenery.
    patches = {};
    for (const Json& descriptor : world.at("patches").as_array())
        if (!descriptor.at("source_id").is_null()) source_patches[descriptor.at("source_id").as_string()] = &descriptor;

    for (std::size_t i = 0; i < bundles.size(); ++i) {
        bundle::Bundle& source = bundles[i];
        contracts::check_interrupt();
        contracts::progress("compiling scenery", i + 1, bundles.size());
        const Json& descriptor = *source_patches.at(source.identifier);
        // A source of a million items: its compiled items are made, checked and written one at
        // a time, so that no tree of them is ever held beside the source's own.
        scenery::SceneryCompiler compiler(source, descriptor.at("origin_m"), descriptor.at("id").as_string());
        compiler.skeleton().as_object().set("schema_version", version);
        for (const std::string& warning : compiler.warnings())
            append(report, "warnings", source.identifier + ": " + warning);
        std::vector<ItemList> lists;
        for (std::size_t list = 0; list < scenery::ITEM_LISTS.size(); ++list)
            lists.push_back({scenery::ITEM_LISTS[list],
                             list == scenery::IMPORTED_VEGETATION ? "imported_vegetation" : "scenery_entity",
                             compiler.size(list), [&compiler, list](std::size_t i) { return compiler.item(list, i); }});
        Json reference_to_scenery =
            writer.write_with_lists("scenery/" + source.identifier + ".json", compiler.skeleton(), "scenery", lists);
        // The source's own scenery documents are done with: their trees go, and the allocator
        // hands their pages back before the next source, and the validation, take theirs.
        source.scenery.reset();
        source.vegetation.reset();
        source.catalog.reset();
        release_free_heap();
        const elevation::Elevation* elevation = version == 2 ? &elevations.at(source.identifier) : nullptr;
        Json entry = source_entry(source, descriptor.at("id").as_string(), std::move(reference_to_scenery), elevation);
        if (version == 2) append(report, "source_elevations", elevation::source_elevation_record(entry));
        if (!normalize) append(world, "water_regions", water_region(descriptor, source.metadata->at("sea_level_m")));
        append(world, "sources", std::move(entry));
    }
    // The validator reads the grids again: it takes the memory of these back.
    bundles = {};
    if (normalize) {
        const Json& target_level = shape.sea_level_policy.at("target_sea_level_m");
        for (const Json& descriptor : world.at("patches").as_array())
            append(world, "water_regions", water_region(descriptor, target_level));
    }

    contracts::progress("writing boundaries");
    world.as_object().set("boundaries",
                          writer.write_boundaries("boundaries.json",
                                                  boundary_document(std::move(boundaries.records), version),
                                                  boundaries.lines));
    boundaries.lines = {};  // the validator reads them back from the file
    world.as_object().set("report", writer.write("compilation-report.json", report, "report"));
    writer.write("world.json", world, "world");

    // The validator reads the stage by its path: that path must still lead there.
    stage.require_in_place();
    run_stage_hook("validating", stage.path());
    validate_stage(stage);
    run_stage_hook("publishing", stage.path());
    contracts::check_interrupt();
    stage.publish();
    return report;
}

}  // namespace veldrane::compiler
