#include <cstdio>

#include "platform/clock.hpp"

namespace tensimo {

std::string local_iso8601(std::int64_t unix_ms) {
    // Floor division, so times before 1970 keep a positive millisecond part.
    std::int64_t seconds = unix_ms / 1000;
    std::int64_t millis = unix_ms % 1000;
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const LocalTime t = local_time(seconds);
    // Zone offsets stay within a day.
    const int offset_minutes = t.offset_minutes % (24 * 60);
    const int offset = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, static_cast<int>(millis), offset_minutes < 0 ? '-' : '+',
                  offset / 60, offset % 60);
    return text;
}

}  // namespace tensimo
