#include "platform/clock.hpp"

#include <windows.h>

namespace tensimo {

std::int64_t wall_clock_ms() {
    // FILETIME counts 100 ns steps since 1601-01-01.
    constexpr std::int64_t steps_from_1601_to_1970 = 116'444'736'000'000'000;
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const std::int64_t steps =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    return (steps - steps_from_1601_to_1970) / 10'000;
}

}  // namespace tensimo
