// What an export shows of the package's scenery, in world metres: placed items (prefabs,
// vegetation instances, imported vegetation), lines (roads, hedgerows), region outlines and
// the water regions, each with the package identifiers it carries. A world may place millions
// of items: each is a compact record whose texts are views of one pool, read from its
// document an item at a time, never through a tree of the whole document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace veldrane::exporter {

struct Point {
    double x_m = 0.0;
    double z_m = 0.0;
};

enum class PlacedKind : std::uint8_t { prefab, vegetation, imported_vegetation };
enum class LineKind : std::uint8_t { road, hedgerow };
enum class RegionKind : std::uint8_t { place, land_use };

// "prefab", "vegetation", "imported-vegetation"; "road", "hedgerow"; "place", "land-use".
const char* kind_name(PlacedKind kind);
const char* kind_name(LineKind kind);
const char* kind_name(RegionKind kind);

// Identifiers as the package writes them; an empty text where the item has none.
struct ItemIds {
    std::string id;                // the item's namespaced id
    std::string source_id;         // the source (namespace) it came from
    std::string source_entity_id;  // the source's own id; imported vegetation has none
};

// Texts kept for the life of the scenery in blocks that never move, so that a view of one
// stays valid while more are added; texts that repeat (asset and species ids) are kept once.
class TextPool {
public:
    std::string_view keep(std::string_view text);
    std::string_view keep_shared(std::string_view text);

private:
    static constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t capacity_ = 0;  // of the last block
    std::size_t used_ = 0;      // of the last block, from its start
    std::unordered_set<std::string_view> shared_;
};

// Texts view the scenery's pool: valid while the Scenery lives.
struct PlacedItem {
    PlacedKind kind = PlacedKind::prefab;
    std::uint32_t source = 0;            // index into Scenery::sources
    std::string_view id;                 // namespaced
    std::string_view source_entity_id;   // empty for imported vegetation
    std::string_view asset_id;           // prefabs and vegetation instances
    std::string_view model_reference_id; // imported vegetation
    double x_m = 0.0;
    double z_m = 0.0;
    double terrain_y_m = 0.0;
    // As the source writes them, where it writes numbers; the bundle contract leaves their
    // axis, sense and zero direction open (docs/export.md says how glb applies them).
    std::optional<double> rotation_deg;
    std::optional<double> scale;
};

// Placed items in chunks that never move: the store grows by a chunk at a time, without
// the copies (and the kept old blocks) of a vector that doubles.
class PlacedItems {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const PlacedItem& operator[](std::size_t i) const { return chunks_[i / CHUNK_ITEMS][i % CHUNK_ITEMS]; }
    const PlacedItem& back() const { return (*this)[size_ - 1]; }
    void push_back(const PlacedItem& item);

    class Iterator {
    public:
        using value_type = PlacedItem;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(const PlacedItems* items, std::size_t at) : items_(items), at_(at) {}
        const PlacedItem& operator*() const { return (*items_)[at_]; }
        const PlacedItem* operator->() const { return &(*items_)[at_]; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        const PlacedItems* items_ = nullptr;
        std::size_t at_ = 0;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size_}; }

private:
    static constexpr std::size_t CHUNK_ITEMS = std::size_t{1} << 15;
    std::vector<std::unique_ptr<PlacedItem[]>> chunks_;
    std::size_t size_ = 0;
};

// A road or hedgerow; lines carry no heights: an export drapes them on the terrain.
struct SceneryLine {
    LineKind kind = LineKind::road;
    ItemIds ids;
    std::vector<Point> points;
    std::optional<double> width_m;  // as the source writes it, where it does
};

// A place or land-use region's outline, its points as the source writes them.
struct SceneryRegion {
    RegionKind kind = RegionKind::place;
    ItemIds ids;
    std::vector<Point> outline;
    std::optional<std::string> land_use_kind;  // the region's `kind`, where the source writes a string
};

// Items in source order, each source's in the order of its scenery document.
struct Scenery {
    std::vector<std::string> sources;  // source ids in layout order
    PlacedItems placed;
    std::vector<SceneryLine> lines;
    std::vector<SceneryRegion> regions;
    TextPool texts;  // what the placed items view; its blocks stay put when the scenery moves
};

// A water region: a flat surface over the whole of one patch.
struct WaterRegion {
    std::size_t patch = 0;  // index in patch order
    std::optional<std::string> source_id;
    double level_m = 0.0;
};

// Adds one source's compiled scenery document, its text as validation accepted it, to the
// scenery. `label` names the file in a message.
void add_source_scenery(Scenery& scenery, std::string_view document, std::string_view label);

}  // namespace veldrane::exporter
