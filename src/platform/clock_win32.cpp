/*
 * Converts between Unix time and FILETIME steps, so that the system's own calendar and zone
 * functions can do the breakdown. The zone offset then comes out as the difference between the
 * local and the UTC step counts.
 */
#include "platform/clock.hpp"

#include <windows.h>

namespace tensimo {

namespace {

// FILETIME counts 100 ns steps since 1601-01-01.
constexpr std::int64_t steps_from_1601_to_1970 = 116'444'736'000'000'000;

std::int64_t steps_of(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

FILETIME file_time_of(std::int64_t steps) {
    const auto bits = static_cast<std::uint64_t>(steps);
    return {static_cast<DWORD>(bits & 0xFFFFFFFFu), static_cast<DWORD>(bits >> 32)};
}

}  // namespace

std::int64_t wall_clock_ms() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    // 10'000 steps of 100 ns make one millisecond.
    return (steps_of(now) - steps_from_1601_to_1970) / 10'000;
}

LocalTime local_time(std::int64_t seconds) {
    const std::int64_t utc_steps = seconds * 10'000'000 + steps_from_1601_to_1970;
    const FILETIME utc_file = file_time_of(utc_steps);
    SYSTEMTIME utc{}, local{};
    FILETIME local_file{};
    // The zone's rules for that date, daylight saving included.
    if (!FileTimeToSystemTime(&utc_file, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
        !SystemTimeToFileTime(&local, &local_file))
        local = utc, local_file = utc_file;
    // 600'000'000 steps make a minute: local time one hour ahead is 36'000'000'000 steps more,
    // giving 60. After a failed conversion both counts are equal and the offset is 0.
    return {local.wYear,
            local.wMonth,
            local.wDay,
            local.wHour,
            local.wMinute,
            local.wSecond,
            static_cast<int>((steps_of(local_file) - utc_steps) / 600'000'000)};
}

}  // namespace tensimo
