#pragma once

#include <cstdint>
#include <string>

#include "types/time.hpp"

namespace tensimo {

// Wall-clock milliseconds since 1970, for the companion app's time stamps.
std::int64_t wall_clock_ms();

// A wall-clock time in the machine's time zone as ISO 8601 with milliseconds and
// the zone's offset, e.g. "2026-12-14T16:20:01.250+01:00".
std::string local_iso8601(std::int64_t unix_ms);

// A wall-clock second broken down in the machine's time zone (each OS's own).
struct LocalTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int offset_minutes = 0;  // east of UTC
};
LocalTime local_time(std::int64_t unix_seconds);

}  // namespace tensimo
