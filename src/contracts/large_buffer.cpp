// The huge-page path: a large block is its own anonymous mapping, rounded to whole huge pages
// and aligned to one, so the kernel can back all of it with transparent huge pages on first
// touch. Unmapping returns it to the system at once.
#include "contracts/large_buffer.hpp"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace veldrane::contracts {

namespace {

LargeBufferUsage usage;

void count(std::ptrdiff_t bytes) {
    usage.held_bytes = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(usage.held_bytes) + bytes);
    if (usage.held_bytes > usage.peak_bytes) usage.peak_bytes = usage.held_bytes;
}

#if defined(__linux__)
constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

std::size_t mapped_size(std::size_t bytes) { return (bytes + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1); }

void* map_huge(std::size_t bytes) {
    const std::size_t size = mapped_size(bytes);
    // Map one huge page more than needed, then cut the ends so the block starts on a boundary.
    const std::size_t span = size + HUGE_PAGE_BYTES;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + HUGE_PAGE_BYTES - 1) & ~std::uintptr_t{HUGE_PAGE_BYTES - 1};
    if (aligned > start) munmap(raw, aligned - start);
    const std::uintptr_t tail = start + span - (aligned + size);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* block = reinterpret_cast<void*>(aligned);
    // Only advice: a kernel without transparent huge pages serves the block with small pages.
    madvise(block, size, MADV_HUGEPAGE);
    return block;
}
#endif

}  // namespace

void* allocate_large(std::size_t bytes) {
#if defined(__linux__)
    if (bytes >= LARGE_BUFFER_BYTES) {
        void* block = map_huge(bytes);
        count(static_cast<std::ptrdiff_t>(mapped_size(bytes)));
        return block;
    }
#endif
    return ::operator new(bytes);
}

void release_large(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
#if defined(__linux__)
    if (bytes >= LARGE_BUFFER_BYTES) {
        munmap(block, mapped_size(bytes));
        count(-static_cast<std::ptrdiff_t>(mapped_size(bytes)));
        return;
    }
#endif
    ::operator delete(block, bytes);
}

void discard_pages(void* begin, void* end) noexcept {
#if defined(__linux__)
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
    (void)begin;
    (void)end;
#endif
}

LargeBufferUsage large_buffer_usage() { return usage; }

void reset_large_buffer_peak() { usage.peak_bytes = usage.held_bytes; }

}  // namespace veldrane::contracts
