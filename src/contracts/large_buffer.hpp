// Memory for buffers of megabytes: grids, text, parsed arrays of numbers. The first touch of
// fresh memory dominates the cost of filling such buffers unless the kernel backs them with
// huge pages, so on Linux they are mapped on their own, 2 MiB aligned, and advised for
// transparent huge pages; and since even huge pages must be cleared by the kernel first, a
// released block is kept (up to a bound) for the next request of its size. Smaller blocks, and
// every block elsewhere, use the ordinary allocator.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace veldrane::contracts {

// Blocks of at least this size take the huge-page path.
inline constexpr std::size_t LARGE_BUFFER_BYTES = std::size_t{4} << 20;

// `bytes` may be any size, zero included. A block must be released with the size it was
// allocated with. Throws std::bad_alloc when no memory is left. For one thread only, as the
// program is.
void* allocate_large(std::size_t bytes);
void release_large(void* block, std::size_t bytes) noexcept;

// A block for a buffer of one use (an archive member read once, then turned into a grid):
// on the huge-page path when it is large, and handed back to the system the moment it is
// released, never kept for reuse, so that its pages do not stay resident beside what was
// made from it. Pages never touched are never backed. Same contract as allocate_large.
void* allocate_once(std::size_t bytes);
void release_once(void* block, std::size_t bytes) noexcept;

// Hands the memory pages of [begin, end) back to the system while the block stays valid;
// the range reads as zeros afterwards. Only whole pages inside the range are released.
void discard_pages(void* begin, void* end) noexcept;

// Advises the whole huge pages inside [begin, begin + bytes) for transparent huge pages, for
// a buffer of megabytes that another allocator made (a std::string's text). Only advice.
void advise_huge_pages(void* begin, std::size_t bytes) noexcept;

// Bytes currently held in blocks of the huge-page path and their high-water mark; for
// benchmarks that count heap use by the ordinary allocator.
struct LargeBufferUsage {
    std::size_t held_bytes = 0;
    std::size_t peak_bytes = 0;
};
LargeBufferUsage large_buffer_usage();
// Starts a new high-water mark at the bytes held now.
void reset_large_buffer_peak();

// A standard allocator over allocate_large. Construction without arguments default-initialises,
// so a container of doubles sized by count is left unfilled: for buffers that are about to be
// overwritten, where a zero fill would touch every page a second time.
template <class T>
struct LargeAllocator {
    using value_type = T;

    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocate_large(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { release_large(p, n * sizeof(T)); }

    template <class U>
    void construct(U* p) noexcept(noexcept(::new(static_cast<void*>(p)) U)) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        std::construct_at(p, std::forward<Args>(args)...);
    }

    friend bool operator==(const LargeAllocator&, const LargeAllocator&) { return true; }
};

// Text of megabytes (a document's bytes), on the huge-page path.
using LargeString = std::basic_string<char, std::char_traits<char>, LargeAllocator<char>>;

}  // namespace veldrane::contracts
