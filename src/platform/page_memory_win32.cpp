#include "platform/page_memory.hpp"

#include <windows.h>

namespace tensimo {

void* map_pages(std::size_t bytes) noexcept {
    return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

// MEM_RELEASE requires size 0 and frees the whole reservation.
void unmap_pages(void* pages, std::size_t) noexcept { VirtualFree(pages, 0, MEM_RELEASE); }

// The process heap gives back the free pages of large freed blocks by itself.
void return_free_memory() noexcept {}

}  // namespace tensimo
