#pragma once

#include <chrono>
#include <cstdint>

namespace tensimo {

// Steady-clock nanoseconds: the time base of readings, histories and frames
// (the same monotonic clock libobs uses for frame time stamps).
using Nanos = std::int64_t;

inline constexpr Nanos ms_to_ns(std::int64_t ms) { return ms * 1'000'000; }

inline Nanos steady_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace tensimo
