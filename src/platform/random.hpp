#pragma once

#include <cstddef>

namespace tensimo {

// Fills the buffer from the system's secure random source; false on failure.
bool secure_random(void* buffer, std::size_t size);

}  // namespace tensimo
