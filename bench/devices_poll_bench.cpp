// Poll cycle of each supply family against the simulators, beside the wire floor
// (wire_floor.hpp). The simulated device answers without think time, so the ratio
// is this module's overhead.
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "devices/poll.hpp"
#include "sim/simulator.hpp"
#include "wire_floor.hpp"

using tensimo::Nanos;
using tensimo::bench::ms;
using tensimo::bench::PollFamily;

// Each family gets a fresh simulator and source settings with the same model and baud, pointed at
// the simulator's endpoint. Whole poll calls are timed back to back on one bus handle, then
// reduced to a table row. A failed poll ends the run with exit code 1, while a missed target is
// only printed and still exits 0.
int main() {
    std::printf("%-26s %10s %10s %10s %8s\n", "family", "median ms", "mean ms", "floor ms", "ratio");
    bool within_target = true;
    for (const PollFamily& f : tensimo::bench::poll_families()) {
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
        s.show_energy = f.panel_extras;
        // Declared after the simulator, so this handle is destroyed before it at the end of each
        // pass.
        const auto bus = tensimo::acquire_bus(s);
        std::vector<Nanos> times;
        // Cycles -3 to -1 warm up: they must succeed but are not recorded, leaving f.cycles
        // samples, which must be at least one for the divisions below.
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
        // With an even count this is the upper middle value: of 20 sorted times, index 10, the
        // eleventh.
        const Nanos median = times[times.size() / 2];
        const Nanos mean =
            std::accumulate(times.begin(), times.end(), Nanos{0}) / static_cast<Nanos>(times.size());
        const Nanos floor = tensimo::bench::wire_floor(f);
        const double ratio = static_cast<double>(median) / static_cast<double>(floor);
        // One family over the limit settles the verdict: a 40 ms floor passes at 45 ms (1.125) and
        // fails at 47 ms (1.175).
        within_target = within_target && ratio <= 1.15;
        std::printf("%-26s %10.2f %10.2f %10.2f %7.3fx\n", f.name, ms(median), ms(mean), ms(floor), ratio);
    }
    std::printf("target: median at most 1.15x the wire floor: %s\n", within_target ? "met" : "NOT met");
    return 0;
}
