// The canonical text of doubles that come again and again. A source's heights are decoded
// from 16-bit samples, so a grid of millions of them holds at most 65536 distinct values,
// each written many times over: their text is made once and then copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "contracts/large_buffer.hpp"

namespace veldrane::contracts {

class FloatTextCache {
public:
    FloatTextCache();

    // Writes exactly what write_float_text writes (`out` needs room for MAX_FLOAT_TEXT bytes)
    // and returns its end. A non-finite value is an internal fault (std::logic_error).
    char* write(char* out, double value) {
        std::uint64_t bits;
        static_assert(sizeof bits == sizeof value);
        __builtin_memcpy(&bits, &value, sizeof bits);
        Pair& pair = pairs_[pair_of(bits)];
        if (pair.entries[0].bits == bits) [[likely]]
            return copy(out, pair.entries[0]);
        if (pair.entries[1].bits == bits) return copy(out, pair.entries[1]);
        return make(out, value, bits, pair);
    }

private:
    // Texts of 24 bytes, the longest, are never kept.
    struct Entry {
        std::uint64_t bits;
        char text[23];
        std::uint8_t length;
    };
    // Two entries to a cache line, the one entered last first.
    struct Pair {
        Entry entries[2];
    };
    static_assert(sizeof(Pair) == 64);

    static constexpr int PAIR_BITS = 16;  // room for twice the distinct heights of a 16-bit source

    static std::size_t pair_of(std::uint64_t bits) {
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15u) >> (64 - PAIR_BITS));
    }
    static char* copy(char* out, const Entry& entry) {
        __builtin_memcpy(out, entry.text, sizeof entry.text);
        return out + entry.length;
    }
    char* make(char* out, double value, std::uint64_t bits, Pair& pair);

    std::vector<Pair, LargeAllocator<Pair>> pairs_;
};

}  // namespace veldrane::contracts
