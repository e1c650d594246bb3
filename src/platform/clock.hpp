#pragma once

#include <cstdint>

#include "types/time.hpp"

namespace tensimo {

// Wall-clock milliseconds since 1970, for the companion app's time stamps.
std::int64_t wall_clock_ms();

}  // namespace tensimo
