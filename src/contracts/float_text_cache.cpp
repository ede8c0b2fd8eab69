// A cache from a double's bits to its text: a value may sit in either entry of the pair its
// multiplicative hash chooses; a new one goes first and pushes out the older of the two.
#include "contracts/float_text_cache.hpp"

#include <cstring>

#include "contracts/json_writer.hpp"

namespace veldrane::contracts {

// Every entry starts as the text of 0.0, which is as true in any slot as in its own: no
// value, finite or not, ever meets an entry that is not its own text.
FloatTextCache::FloatTextCache()
    : pairs_(std::size_t{1} << PAIR_BITS, Pair{{Entry{0, {'0', '.', '0'}, 3}, Entry{0, {'0', '.', '0'}, 3}}}) {}

char* FloatTextCache::make(char* out, double value, std::uint64_t bits, Pair& pair) {
    char* const end = write_float_text(out, value);
    const auto length = static_cast<std::size_t>(end - out);
    if (length <= sizeof pair.entries[0].text) {
        pair.entries[1] = pair.entries[0];
        Entry& entry = pair.entries[0];
        entry.bits = bits;
        std::memcpy(entry.text, out, length);
        entry.length = static_cast<std::uint8_t>(length);
    }
    return end;
}

}  // namespace veldrane::contracts
