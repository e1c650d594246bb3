#pragma once

#include <cstdint>

namespace tensimo {

// Steady-clock nanoseconds: the time base of readings, histories and frames
// (the same monotonic clock libobs uses for frame time stamps).
using Nanos = std::int64_t;

inline constexpr Nanos ms_to_ns(std::int64_t ms) { return ms * 1'000'000; }

Nanos steady_now();

// Wall-clock milliseconds since 1970, for the companion app's time stamps.
std::int64_t wall_clock_ms();

}  // namespace tensimo
