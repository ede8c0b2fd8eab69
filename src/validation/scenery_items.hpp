// A compiled scenery document held as its text and a small tree: the seven collections of
// items are kept apart from the tree and decoded an item at a time when they are walked, so
// that a source of millions of items costs its text and a few bytes an item.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "contracts/json.hpp"

namespace veldrane::validation {

// The six collections of the source contract, then the imported vegetation.
inline constexpr std::array<std::string_view, 7> SCENERY_ITEM_LISTS = {
    "place_regions", "land_use_regions", "roads", "hedgerows", "prefab_instances", "vegetation_instances",
    "imported_vegetation"};
inline constexpr std::size_t IMPORTED_VEGETATION = 6;

class SceneryItems {
public:
    // Sees each item once, as the document is decoded: its list (an index into
    // SCENERY_ITEM_LISTS), the item and its position in the list.
    using FirstLook = std::function<void(std::size_t list, const contracts::Json& item, std::size_t index)>;

    // Decodes `text` strictly, with the reader's messages under `label`; `text` must outlive
    // this object. Text in UTF-16 or UTF-32 is decoded whole and its lists moved out.
    SceneryItems(std::string_view text, std::string_view label, const FirstLook& look);

    // The document without the items: each list that is an array is left empty, in its place.
    const contracts::Json& skeleton() const { return skeleton_; }

    // visit(item, index) for each item of the list, in order, each decoded again from the text.
    void each(std::size_t list, const std::function<void(const contracts::Json& item, std::size_t index)>& visit) const;

private:
    std::string_view text_;
    std::string label_;
    contracts::Json skeleton_;
    std::array<std::deque<std::pair<std::size_t, std::size_t>>, 7> spans_;  // [begin, end) of each item's text
    std::array<contracts::JsonArray, 7> whole_;                              // the items of a wide text
    bool wide_ = false;
};

}  // namespace veldrane::validation
