/*
 * Reads the real-time clock and breaks seconds down in the machine's zone through the C library.
 */
#include "platform/clock.hpp"

#include <ctime>

namespace tensimo {

std::int64_t wall_clock_ms() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

LocalTime local_time(std::int64_t seconds) {
    const auto t = static_cast<time_t>(seconds);
    tm local{};
    localtime_r(&t, &local);
    // tm counts years from 1900 and months from 0; tm_gmtoff is in seconds, so 3600 becomes 60
    // minutes.
    return {local.tm_year + 1900,
            local.tm_mon + 1,
            local.tm_mday,
            local.tm_hour,
            local.tm_min,
            local.tm_sec,
            static_cast<int>(local.tm_gmtoff / 60)};
}

}  // namespace tensimo
