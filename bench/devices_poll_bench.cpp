// Poll cycle of each supply family against the simulators, beside the wire floor:
// the mandated pauses, the quiet gaps and every byte at the line's speed. The
// simulated device answers without think time, so the ratio is this module's overhead.
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "devices/poll.hpp"
#include "sim/simulator.hpp"

namespace {

using tensimo::Nanos;

struct Exchange {
    std::size_t request_bytes;  // line feed included
    std::size_t reply_bytes;
    Nanos quiet_gap;  // waited after an unterminated reply
};

struct Family {
    const char* name;
    const char* model;
    int baud;
    const char* terminator;
    Nanos pauses;
    std::vector<Exchange> exchanges;
    int cycles;
};

Nanos wire_floor(const Family& f) {
    const Nanos byte_time = 10'000'000'000 / f.baud;
    Nanos total = f.pauses;
    for (const Exchange& e : f.exchanges)
        total += static_cast<Nanos>(e.request_bytes + e.reply_bytes) * byte_time + e.quiet_gap;
    return total;
}

double ms(Nanos ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace

int main() {
    const Nanos pause = 20'000'000;
    const std::vector<Family> families = {
        {"KA3005P (no terminator)",
         "KA3005P",
         9600,
         "",
         pause,
         {{8, 1, 0}, {7, 5, 25'000'000}, {7, 5, 25'000'000}},
         30},
        {"KA3010PS (line feed)", "KA3010PS", 9600, "\n", pause, {{8, 1, 0}, {7, 6, 0}, {7, 6, 0}}, 30},
        {"KWR102 serial", "KWR102", 115200, "\n", pause, {{5, 2, 0}, {6, 6, 0}, {6, 6, 0}}, 60},
        {"RD6006 @115200", "RD6006", 115200, "", 0, {{8, 27, 0}}, 300},
        {"RD6012P @9600", "RD6012P", 9600, "", 0, {{8, 27, 0}}, 100},
    };
    std::printf("%-26s %10s %10s %10s %8s\n", "family", "median ms", "mean ms", "floor ms", "ratio");
    bool within_target = true;
    for (const Family& f : families) {
        tensimo::sim::SimConfig config;
        config.device.model = f.model;
        config.device.set_voltage = 12;
        config.device.set_current = 2;
        config.device.load_ohms = 8;
        config.device.output_on = true;
        config.baud = f.baud;
        config.terminator = f.terminator;
        config.device_delay = 0;
        tensimo::sim::Simulator simulator(config);
        tensimo::SourceSettings s;
        s.enabled = true;
        s.model = f.model;
        s.com = simulator.endpoint();
        s.baud = f.baud;
        s.show_setpoints = false;
        const auto bus = tensimo::acquire_bus(s);
        std::vector<Nanos> times;
        for (int cycle = -3; cycle < f.cycles; ++cycle) {
            const Nanos start = tensimo::steady_now();
            const tensimo::Reading r = tensimo::poll(*bus, s, {}, {});
            const Nanos took = tensimo::steady_now() - start;
            if (!r.valid) {
                std::fprintf(stderr, "%s: poll failed: %s\n", f.name, tensimo::status_key(r.status).c_str());
                return 1;
            }
            if (cycle >= 0)
                times.push_back(took);
        }
        std::sort(times.begin(), times.end());
        const Nanos median = times[times.size() / 2];
        const Nanos mean =
            std::accumulate(times.begin(), times.end(), Nanos{0}) / static_cast<Nanos>(times.size());
        const Nanos floor = wire_floor(f);
        const double ratio = static_cast<double>(median) / static_cast<double>(floor);
        within_target = within_target && ratio <= 1.15;
        std::printf("%-26s %10.2f %10.2f %10.2f %7.3fx\n", f.name, ms(median), ms(mean), ms(floor), ratio);
    }
    std::printf("target: median at most 1.15x the wire floor: %s\n", within_target ? "met" : "NOT met");
    return 0;
}
