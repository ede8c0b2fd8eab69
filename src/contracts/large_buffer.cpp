// The huge-page path. A large block is its own anonymous mapping, rounded to whole huge pages
// and aligned to one, so the kernel can back all of it with transparent huge pages on first
// touch. A released one is kept for the next request of its size, up to a bound, since pages
// already backed cost nothing to fill again while fresh ones must first be cleared by the
// kernel (the validator reads grids of the shapes the compiler has just let go of); beyond
// the bound it is unmapped, which returns it to the system at once. Blocks of tens of
// kilobytes (the rows of a parsed heightfield) are too small for a mapping each: they are cut
// one after another from pooled chunks of huge pages; a chunk whose last block is released is
// kept for the next document's rows, up to a bound, and unmapped beyond it.
#include "contracts/large_buffer.hpp"

#include <cstdint>
#include <cstdlib>
#include <vector>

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

// Maps `size` bytes (a multiple of `alignment`, itself a multiple of the huge page) on a
// boundary of `alignment`.
void* map_aligned(std::size_t size, std::size_t alignment) {
    // Map one alignment more than needed, then cut the ends so the block starts on a boundary.
    const std::size_t span = size + alignment;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + alignment - 1) & ~std::uintptr_t{alignment - 1};
    if (aligned > start) munmap(raw, aligned - start);
    const std::uintptr_t tail = start + span - (aligned + size);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* block = reinterpret_cast<void*>(aligned);
    // Only advice: a kernel without transparent huge pages serves the block with small pages.
    madvise(block, size, MADV_HUGEPAGE);
    count(static_cast<std::ptrdiff_t>(size));
    return block;
}

void unmap(void* block, std::size_t size) noexcept {
    munmap(block, size);
    count(-static_cast<std::ptrdiff_t>(size));
}

// Released large blocks kept for reuse, up to this many bytes in all. They do not count as
// held: nothing holds them.
constexpr std::size_t KEPT_BLOCK_BYTES = std::size_t{1} << 30;

struct KeptBlock {
    void* block;
    std::size_t size;
};
std::vector<KeptBlock> kept_blocks;
std::size_t kept_block_bytes = 0;

void* allocate_block(std::size_t bytes) {
    const std::size_t size = mapped_size(bytes);
    for (auto kept = kept_blocks.begin(); kept != kept_blocks.end(); ++kept) {
        if (kept->size != size) continue;
        void* block = kept->block;
        kept_blocks.erase(kept);
        kept_block_bytes -= size;
        count(static_cast<std::ptrdiff_t>(size));
        return block;
    }
    return map_aligned(size, HUGE_PAGE_BYTES);
}

void release_block(void* block, std::size_t bytes) noexcept {
    const std::size_t size = mapped_size(bytes);
    if (kept_block_bytes + size > KEPT_BLOCK_BYTES) {
        unmap(block, size);
        return;
    }
    try {
        kept_blocks.push_back({block, size});
    } catch (const std::bad_alloc&) {
        unmap(block, size);
        return;
    }
    kept_block_bytes += size;
    count(-static_cast<std::ptrdiff_t>(size));
}

// Pooled blocks: from the smallest size up to the largest, rows of parsed documents. Larger
// blocks below LARGE_BUFFER_BYTES take the ordinary allocator: one long-lived block must not
// keep a chunk of dead rows resident.
constexpr std::size_t SMALLEST_POOLED_BYTES = std::size_t{16} << 10;
constexpr std::size_t LARGEST_POOLED_BYTES = std::size_t{256} << 10;
// A chunk is aligned to its own size, so a block finds its chunk by masking its address.
constexpr std::size_t CHUNK_BYTES = std::size_t{16} << 20;
constexpr std::size_t BLOCK_ALIGNMENT = 64;

// Emptied chunks kept for reuse, up to this many: pages already touched cost nothing to
// fill again, while fresh ones must first be cleared by the kernel, which on these machines
// costs more than filling them. The next document of the same size takes them back.
constexpr std::size_t KEPT_CHUNKS = 32;

struct Chunk {
    std::size_t live_blocks;
    std::size_t used_bytes;  // from the chunk's start, this header included
    Chunk* next_kept;        // while kept for reuse
};
constexpr std::size_t CHUNK_HEADER_BYTES = (sizeof(Chunk) + BLOCK_ALIGNMENT - 1) & ~(BLOCK_ALIGNMENT - 1);

Chunk* current_chunk = nullptr;  // the chunk new blocks are cut from
Chunk* kept_chunks = nullptr;
std::size_t kept_count = 0;

Chunk* fresh_chunk() {
    if (kept_chunks != nullptr) {
        Chunk* chunk = kept_chunks;
        kept_chunks = chunk->next_kept;
        --kept_count;
        return chunk;
    }
    return static_cast<Chunk*>(map_aligned(CHUNK_BYTES, CHUNK_BYTES));
}

void* allocate_pooled(std::size_t bytes) {
    const std::size_t size = (bytes + BLOCK_ALIGNMENT - 1) & ~(BLOCK_ALIGNMENT - 1);
    if (current_chunk != nullptr && current_chunk->live_blocks == 0) current_chunk->used_bytes = CHUNK_HEADER_BYTES;
    if (current_chunk == nullptr || CHUNK_BYTES - current_chunk->used_bytes < size) {
        // A full chunk stays mapped until its last block is released.
        current_chunk = fresh_chunk();
        *current_chunk = Chunk{0, CHUNK_HEADER_BYTES, nullptr};
    }
    void* block = reinterpret_cast<char*>(current_chunk) + current_chunk->used_bytes;
    current_chunk->used_bytes += size;
    ++current_chunk->live_blocks;
    return block;
}

void release_pooled(void* block) noexcept {
    auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(block) & ~std::uintptr_t{CHUNK_BYTES - 1});
    if (--chunk->live_blocks > 0) return;
    // The current chunk stays for the next blocks, which reuse its pages from the start.
    if (chunk == current_chunk) return;
    if (kept_count < KEPT_CHUNKS) {
        chunk->next_kept = kept_chunks;
        kept_chunks = chunk;
        ++kept_count;
    } else {
        unmap(chunk, CHUNK_BYTES);
    }
}
#endif

}  // namespace

void* allocate_large(std::size_t bytes) {
#if defined(__linux__)
    if (bytes >= LARGE_BUFFER_BYTES) return allocate_block(bytes);
    if (bytes >= SMALLEST_POOLED_BYTES && bytes <= LARGEST_POOLED_BYTES) return allocate_pooled(bytes);
#endif
    return ::operator new(bytes);
}

void release_large(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
#if defined(__linux__)
    if (bytes >= LARGE_BUFFER_BYTES) {
        release_block(block, bytes);
        return;
    }
    if (bytes >= SMALLEST_POOLED_BYTES && bytes <= LARGEST_POOLED_BYTES) {
        release_pooled(block);
        return;
    }
#endif
#if defined(__cpp_sized_deallocation)
    ::operator delete(block, bytes);
#else
    ::operator delete(block);  // clang leaves sized deallocation off unless asked
#endif
}

void* allocate_once(std::size_t bytes) {
#if defined(__linux__)
    if (bytes >= LARGE_BUFFER_BYTES) return map_aligned(mapped_size(bytes), HUGE_PAGE_BYTES);
#endif
    return ::operator new(bytes);
}

void release_once(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
#if defined(__linux__)
    if (bytes >= LARGE_BUFFER_BYTES) {
        unmap(block, mapped_size(bytes));
        return;
    }
#endif
#if defined(__cpp_sized_deallocation)
    ::operator delete(block, bytes);
#else
    ::operator delete(block);
#endif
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

void advise_huge_pages(void* begin, std::size_t bytes) noexcept {
#if defined(__linux__)
    if (bytes < LARGE_BUFFER_BYTES) return;
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (start + HUGE_PAGE_BYTES - 1) & ~std::uintptr_t{HUGE_PAGE_BYTES - 1};
    const std::uintptr_t last = (start + bytes) & ~std::uintptr_t{HUGE_PAGE_BYTES - 1};
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)bytes;
#endif
}

LargeBufferUsage large_buffer_usage() { return usage; }

void reset_large_buffer_peak() { usage.peak_bytes = usage.held_bytes; }

}  // namespace veldrane::contracts
