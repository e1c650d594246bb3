#pragma once

// Storage for the large pixel buffers (frames, layers), taken from the system
// page by page and given back whole when freed. Render threads each allocate
// frame-sized buffers once and reuse them; from the general allocator such
// blocks land in per-thread arenas, where freed ones stay resident when a
// source is released, and the arenas they split up keep growing. The texts of
// values, which come and go with the readings, are about this size too.
// Smaller blocks still come from the general allocator.

#include <cstddef>
#include <memory>
#include <new>

namespace tensimo {

// Pages of at least `bytes` bytes, zero-filled; throws std::bad_alloc.
void* allocate_pages(std::size_t bytes);
// Gives back what allocate_pages returned for the same `bytes`.
void free_pages(void* pages, std::size_t bytes) noexcept;

// What allocate_pages has handed out and not had back, in bytes.
std::size_t pages_in_use() noexcept;

// Hands the general allocator's free memory back to the system. What a removed
// source's threads allocated from it (the host's copies of the frames they handed
// over among it) is freed into those threads' arenas, which keep it resident
// after the threads are gone; a burst of removals left hundreds of megabytes so.
// glibc gives back the free blocks of every arena but never a thread arena's top,
// where about one frame copy per arena stays (bounded by the number of arenas).
void return_free_memory() noexcept;

// The system's part of the two above, without the count; nullptr when refused.
void* map_pages(std::size_t bytes) noexcept;
void unmap_pages(void* pages, std::size_t bytes) noexcept;

// Blocks from this size up are taken as pages. AddressSanitizer only guards the
// edges of blocks from the general allocator, so its builds keep every block
// there: the rasterisers' writes past a row or a frame are what it must catch.
#if defined(__SANITIZE_ADDRESS__)
#define TENSIMO_PAGES_CHECKED_BY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TENSIMO_PAGES_CHECKED_BY_ASAN 1
#endif
#endif
#ifdef TENSIMO_PAGES_CHECKED_BY_ASAN
inline constexpr std::size_t page_backed_from = static_cast<std::size_t>(-1);
#else
inline constexpr std::size_t page_backed_from = 64 * 1024;
#endif

template <typename T>
struct PageBackedAllocator {
    using value_type = T;

    PageBackedAllocator() = default;
    template <typename U>
    PageBackedAllocator(const PageBackedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= page_backed_from)
            return static_cast<T*>(allocate_pages(bytes));
        return std::allocator<T>{}.allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= page_backed_from)
            free_pages(p, bytes);
        else
            std::allocator<T>{}.deallocate(p, n);
    }

    template <typename U>
    bool operator==(const PageBackedAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace tensimo
