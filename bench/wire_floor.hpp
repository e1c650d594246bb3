#pragma once

// The wire floor of one poll cycle: the mandated pauses, the quiet gaps and every
// byte at the line's speed. A simulated device answers without think time, so a
// measured cycle over this floor is the module's own overhead.
#include <cstddef>
#include <string_view>
#include <vector>

#include "types/time.hpp"

namespace tensimo::bench {

struct Exchange {
    std::size_t request_bytes;  // line feed included
    std::size_t reply_bytes;
    Nanos quiet_gap;  // waited after an unterminated reply
};

struct PollFamily {
    const char* name;
    const char* model;
    int baud;
    const char* terminator;
    Nanos pauses;
    std::vector<Exchange> exchanges;
    int cycles;  // how many the poll benchmark times
    // The RIDEN's temperature and counters too: one more small read at most once a
    // second, which the median of a second's cycles does not see but the mean does.
    bool panel_extras = false;
};

inline Nanos byte_time(int baud) { return 10'000'000'000 / baud; }  // start + 8 data + stop bits

inline Nanos wire_floor(const PollFamily& f) {
    Nanos total = f.pauses;
    for (const Exchange& e : f.exchanges)
        total += static_cast<Nanos>(e.request_bytes + e.reply_bytes) * byte_time(f.baud) + e.quiet_gap;
    return total;
}

// The longest single exchange of a cycle, gap included.
inline Nanos longest_exchange(const PollFamily& f) {
    Nanos longest = 0;
    for (const Exchange& e : f.exchanges) {
        const Nanos t = static_cast<Nanos>(e.request_bytes + e.reply_bytes) * byte_time(f.baud) + e.quiet_gap;
        longest = t > longest ? t : longest;
    }
    return longest;
}

// One row per way of talking to a supply, with readings as the simulators give
// them at 12 V on an 8 ohm load.
inline const std::vector<PollFamily>& poll_families() {
    constexpr Nanos pause = 20'000'000;
    static const std::vector<PollFamily> families = {
        {"KA3005P (no terminator)",
         "KA3005P",
         9600,
         "",
         pause,
         {{8, 1, 0}, {7, 5, 25'000'000}, {7, 5, 25'000'000}},
         30},
        {"KA3010P (line feed)", "KA3010P", 9600, "\n", pause, {{8, 1, 0}, {7, 6, 0}, {7, 6, 0}}, 30},
        {"KA3010PS (line feed)", "KA3010PS", 9600, "\n", pause, {{8, 1, 0}, {7, 6, 0}, {7, 6, 0}}, 30},
        {"KWR102 serial", "KWR102", 115200, "\n", pause, {{5, 2, 0}, {6, 6, 0}, {6, 6, 0}}, 60},
        {"RD6006 @115200", "RD6006", 115200, "", 0, {{8, 27, 0}}, 300},
        {"RD6012P @9600", "RD6012P", 9600, "", 0, {{8, 27, 0}}, 100},
        {"RD6006 @115200 + panel", "RD6006", 115200, "", 0, {{8, 27, 0}}, 600, true},
        {"RD6012P @9600 + panel", "RD6012P", 9600, "", 0, {{8, 27, 0}}, 200, true},
    };
    return families;
}

// The first row for the model.
inline const PollFamily* poll_family(std::string_view model) {
    for (const PollFamily& f : poll_families())
        if (model == f.model)
            return &f;
    return nullptr;
}

inline double ms(Nanos ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace tensimo::bench
