/*
 * Gives each valid reading its charge and energy since the last reset. Where the supply sent both
 * counters, since_reset turns them into differences; otherwise meter_reading integrates current
 * and power over time. The running state is in the caller's EnergyMeter, so readings must arrive
 * in sampling order.
 */
#include "worker/energy_meter.hpp"

namespace tensimo {
namespace {

constexpr double nanos_per_hour = 3.6e12;

double since_reset(EnergyMeter::Counter& counter, double raw) {
    if (!counter.base) {
        counter.base = raw;
    } else if (raw < counter.last) {
        // With base 10, last 12 and a new value of 0.5, kept becomes 2 and the result is 2.5.
        counter.kept += counter.last - *counter.base;
        counter.base = 0.0;
    }
    counter.last = raw;
    return counter.kept + raw - *counter.base;
}

}  // namespace

void reset_energy(EnergyMeter& meter) { meter = EnergyMeter{}; }

void meter_reading(EnergyMeter& meter, Reading& r) {
    if (!r.valid)
        return;
    FrontPanel& panel = r.panel;
    if (panel.charge_ah && panel.energy_wh) {
        panel.charge_ah = since_reset(meter.charge_counter, *panel.charge_ah);
        panel.energy_wh = since_reset(meter.energy_counter, *panel.energy_wh);
        return;
    }
    if (r.output_known && r.output_on) {
        const EnergyMeter::Sample now{r.voltage, r.current, r.sampled_at};
        if (meter.last_on) {
            const EnergyMeter::Sample& before = *meter.last_on;
            const Nanos gap = now.at - before.at;
            // A longer gap adds nothing, yet the newer sample still becomes the start of the next
            // interval.
            if (gap > 0 && gap <= longest_bridged_gap) {
                const double hours = static_cast<double>(gap) / nanos_per_hour;
                meter.charge_ah += (before.current + now.current) / 2 * hours;
                meter.energy_wh += (before.voltage * before.current + now.voltage * now.current) / 2 * hours;
            }
        }
        // A reading with the same or an earlier time does not move the start back, so no interval
        // is counted twice.
        if (!meter.last_on || now.at > meter.last_on->at)
            meter.last_on = now;
    } else {
        // Forgetting the sample keeps the next trapezoid from spanning the time the output was off
        // or unknown.
        meter.last_on.reset();
    }
    panel.charge_ah = meter.charge_ah;
    panel.energy_wh = meter.energy_wh;
}

}  // namespace tensimo
