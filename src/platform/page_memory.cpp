/*
 * Wraps the system's page mapping with a byte count shared by all threads; the count rises only
 * after a mapping has succeeded.
 */
#include "platform/page_memory.hpp"

#include <atomic>

namespace tensimo {
namespace {

std::atomic<std::size_t> in_use{0};

}  // namespace

std::size_t pages_in_use() noexcept { return in_use; }

void* allocate_pages(std::size_t bytes) {
    void* pages = map_pages(bytes);
    if (!pages)
        throw std::bad_alloc();
    in_use += bytes;
    return pages;
}

void free_pages(void* pages, std::size_t bytes) noexcept {
    unmap_pages(pages, bytes);
    in_use -= bytes;
}

}  // namespace tensimo
