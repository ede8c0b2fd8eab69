// The items of a compiled scenery document are handed over by the strict reader as it reads
// them, and only where their text lies is kept; a walk decodes each item again from that text,
// which the reader has accepted whole, so it gives the same value.
#include "validation/scenery_items.hpp"

#include "contracts/interrupt.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/utf_text.hpp"

namespace veldrane::validation {

using contracts::Json;

SceneryItems::SceneryItems(std::string_view text, std::string_view label, const FirstLook& look)
    : text_(text), label_(label) {
    std::array<std::size_t, 7> counts{};
    if (contracts::detect_json_encoding(text).encoding == contracts::TextEncoding::utf8) {
        skeleton_ = contracts::decode_json_handing_over(
            text, label, SCENERY_ITEM_LISTS, [&](std::size_t list, const Json& item, std::size_t begin, std::size_t end) {
                if (++counts[list] % 4096 == 0) contracts::check_interrupt();
                look(list, item, spans_[list].size());
                spans_[list].emplace_back(begin, end);
            });
        return;
    }
    wide_ = true;
    skeleton_ = contracts::decode_json(text, label);
    if (!skeleton_.is_object()) return;
    for (std::size_t list = 0; list < SCENERY_ITEM_LISTS.size(); ++list) {
        Json* items = skeleton_.as_object().find(SCENERY_ITEM_LISTS[list]);
        if (items == nullptr || !items->is_array()) continue;
        whole_[list] = std::move(items->as_array());
        items->as_array().clear();
        for (std::size_t i = 0; i < whole_[list].size(); ++i) look(list, whole_[list][i], i);
    }
}

void SceneryItems::each(std::size_t list, const std::function<void(const Json& item, std::size_t index)>& visit) const {
    if (wide_) {
        for (std::size_t i = 0; i < whole_[list].size(); ++i) visit(whole_[list][i], i);
        return;
    }
    std::size_t index = 0;
    for (const auto& [begin, end] : spans_[list]) {
        if (index % 4096 == 4095) contracts::check_interrupt();
        visit(contracts::decode_json(text_.substr(begin, end - begin), label_), index++);
    }
}

}  // namespace veldrane::validation
