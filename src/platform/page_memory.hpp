#pragma once

// Storage for the large pixel buffers (frames, layers), taken from the system
// page by page and given back whole when freed. Render threads each allocate
// frame-sized buffers once and reuse them; from the general allocator such
// blocks land in per-thread arenas, where freed ones stay resident when a
// source is released, and the arenas they split up keep growing. The texts of
// values, which come and go with the readings, are about this size too.
// Smaller blocks still come from the general allocator.

#include <cstddef>
#include <new>

namespace tensimo {

// Pages of at least `bytes` bytes, zero-filled; throws std::bad_alloc.
void* allocate_pages(std::size_t bytes);
// Gives back what allocate_pages returned for the same `bytes`.
void free_pages(void* pages, std::size_t bytes) noexcept;

// What allocate_pages has handed out and not had back, in bytes.
std::size_t pages_in_use() noexcept;

// The system's part of the two above, without the count; nullptr when refused.
void* map_pages(std::size_t bytes) noexcept;
void unmap_pages(void* pages, std::size_t bytes) noexcept;

// Blocks from this size up are taken as pages.
inline constexpr std::size_t page_backed_from = 64 * 1024;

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
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= page_backed_from)
            free_pages(p, bytes);
        else
            ::operator delete(p, bytes);
    }

    template <typename U>
    bool operator==(const PageBackedAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace tensimo
