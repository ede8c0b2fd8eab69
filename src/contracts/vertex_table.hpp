// A table from world grid vertex (two integer indices) to a value: open addressing over one
// flat array, so that the hundreds of thousands of vertices along a world's seams cost one
// allocation rather than one each. For values that are small and trivially copied.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "contracts/large_buffer.hpp"

namespace veldrane::contracts {

template <class Value>
class VertexTable {
public:
    // Room for `expected` vertices without growing.
    explicit VertexTable(std::size_t expected) { resize(capacity_for(expected)); }

    // The value of vertex (x, z), entered as `value` when the vertex is new; and whether it
    // was new. x must not be the smallest 64-bit integer, which marks an empty slot.
    std::pair<Value*, bool> try_emplace(std::int64_t x, std::int64_t z, const Value& value) {
        if (4 * (size_ + 1) > 3 * slots_.size()) grow();
        Slot* slot = find(x, z);
        if (slot->x != EMPTY) return {&slot->value, false};
        *slot = Slot{x, z, value};
        ++size_;
        return {&slot->value, true};
    }

    std::size_t size() const { return size_; }

private:
    static constexpr std::int64_t EMPTY = std::numeric_limits<std::int64_t>::min();

    struct Slot {
        std::int64_t x;
        std::int64_t z;
        Value value;
    };

    // At most three slots in four are used, so that a search soon meets an empty one.
    static std::size_t capacity_for(std::size_t expected) {
        std::size_t capacity = 16;
        while (3 * capacity < 4 * expected + 4) capacity *= 2;
        return capacity;
    }

    void resize(std::size_t capacity) {
        slots_.assign(capacity, Slot{EMPTY, 0, Value{}});
        mask_ = capacity - 1;
        shift_ = 64 - std::countr_zero(capacity);
    }

    // The vertex's slot, or the empty slot where it belongs. The search starts at the top
    // bits of a multiplicative hash: its low bits would follow the indices' low bits, and the
    // vertices of a line would crowd together.
    Slot* find(std::int64_t x, std::int64_t z) {
        std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15u;
        h ^= static_cast<std::uint64_t>(z) + 0x632BE59BD9B4E019u + (h << 6) + (h >> 2);
        h *= 0xC2B2AE3D27D4EB4Fu;
        for (std::size_t i = static_cast<std::size_t>(h >> shift_);; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.x == EMPTY || (slot.x == x && slot.z == z)) return &slot;
        }
    }

    void grow() {
        std::vector<Slot, LargeAllocator<Slot>> old = std::move(slots_);
        resize(2 * old.size());
        for (const Slot& slot : old)
            if (slot.x != EMPTY) *find(slot.x, slot.z) = slot;
    }

    std::vector<Slot, LargeAllocator<Slot>> slots_;
    std::size_t mask_ = 0;
    int shift_ = 64;
    std::size_t size_ = 0;
};

}  // namespace veldrane::contracts
