#pragma once

// Charge and energy since the user's last reset, put into each reading. A supply
// with its own counters (a RIDEN) is shown as their change since the reset; if its
// counters fall (the supply restarted them), what was counted so far is kept and
// counting goes on from their new value. For every other supply the readings are
// integrated by trapezoids over their sample times, only between two readings that
// both have the output on, and never across a gap longer than three seconds (a
// line that stalled tells nothing of what flowed meanwhile).

#include <optional>

#include "types/reading.hpp"

namespace tensimo {

inline constexpr Nanos longest_bridged_gap = 3'000'000'000;

struct EnergyMeter {
    struct Sample {
        double voltage = 0;
        double current = 0;
        Nanos at = 0;
    };
    struct Counter {
        std::optional<double> base;  // the supply's counter at the reset
        double last = 0;
        double kept = 0;  // counted before the supply restarted its counter
    };
    double charge_ah = 0;
    double energy_wh = 0;
    std::optional<Sample> last_on;
    Counter charge_counter;
    Counter energy_counter;
};

// Back to zero; a supply's counters are taken as the new base at the next reading.
void reset_energy(EnergyMeter& meter);

// Counts a valid reading and sets its charge and energy; an invalid one is left alone.
void meter_reading(EnergyMeter& meter, Reading& reading);

}  // namespace tensimo
