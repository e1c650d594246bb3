#pragma once

#include <pthread.h>
#include <time.h>

#include <chrono>

namespace tensimo::test {

// Processor time a thread of this process has used so far: what shows whether a
// thread spins while it should wait.
inline std::chrono::nanoseconds cpu_time_of(pthread_t thread) {
    clockid_t clock{};
    timespec used{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return std::chrono::nanoseconds::max();
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

inline std::chrono::nanoseconds cpu_time_of_this_thread() { return cpu_time_of(pthread_self()); }

}  // namespace tensimo::test
