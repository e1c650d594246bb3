/*
 * Checks how meter_reading turns a series of readings into running charge and energy totals, which
 * it writes back into the reading's panel. The EnergyMeter carries the state from one call to the
 * next, so the order of the calls matters. Where a reading brings the supply's own counters, the
 * totals follow those; otherwise they are integrated from voltage and current. reset_energy starts
 * both kinds again from zero.
 */
#include <gtest/gtest.h>

#include <vector>

#include "worker/energy_meter.hpp"

namespace tensimo::test {
namespace {

constexpr Nanos ms = 1'000'000;

struct Sample {
    Nanos at_ms;
    double voltage;
    double current;
    bool on = true;
    bool valid = true;
};

Reading reading_of(const Sample& s) {
    Reading r;
    r.valid = s.valid;
    r.voltage = s.voltage;
    r.current = s.current;
    r.sampled_at = s.at_ms * ms;
    r.output_known = true;
    r.output_on = s.on;
    return r;
}

// Why the products are averaged: 5 V at 0 A, then 10 V at 2 A, is (0 + 20) / 2 = 10 W, over 1.8 s
// 0.005 Wh. Mean voltage times mean current would be 7.5 W, or 0.00375 Wh.
TEST(WorkerEnergyMeter, IntegratesTrapezoidsOnlyWhileOnAndNeverAcrossLongGaps) {
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        double charge_ah;
        double energy_wh;
    };
    // 3.6 s at 1 A is 1 mAh; at 10 V, 10 mWh.
    const std::vector<Case> cases = {
        {"constant load", {{0, 10, 1}, {1800, 10, 1}, {3600, 10, 1}}, 0.001, 0.010},
        {"ramp: the trapezoid, not either end", {{0, 10, 0}, {1800, 10, 2}}, 0.0005, 0.005},
        {"power is averaged, not mean V times mean I", {{0, 5, 0}, {1800, 10, 2}}, 0.0005, 0.005},
        {"a gap of 3 s is bridged", {{0, 10, 1}, {3000, 10, 1}}, 3.0 / 3600, 30.0 / 3600},
        {"a longer gap is not", {{0, 10, 1}, {3001, 10, 1}, {4801, 10, 1}}, 0.0005, 0.005},
        {"output off in between",
         {{0, 10, 1}, {1800, 10, 1}, {2000, 0, 0, false}, {2200, 10, 1}, {4000, 10, 1}},
         0.001,
         0.010},
        {"invalid readings count nothing",
         {{0, 10, 1}, {900, 99, 99, true, false}, {1800, 10, 1}},
         0.0005,
         0.005},
        {"the same sample twice counts once", {{0, 10, 1}, {1800, 10, 1}, {1800, 10, 1}}, 0.0005, 0.005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnergyMeter meter;
        Reading last;
        for (const Sample& s : c.samples) {
            Reading r = reading_of(s);
            meter_reading(meter, r);
            if (r.valid)
                last = r;
        }
        // A total that was never filled in becomes -1 here, which fails the check without reading
        // an empty optional.
        EXPECT_NEAR(last.panel.charge_ah.value_or(-1), c.charge_ah, 1e-12);
        EXPECT_NEAR(last.panel.energy_wh.value_or(-1), c.energy_wh, 1e-12);
    }
}

TEST(WorkerEnergyMeter, ResetStartsFromZeroAndSupplyCountersShowTheirChange) {
    EnergyMeter meter;
    Reading r = reading_of({0, 10, 1});
    meter_reading(meter, r);
    r = reading_of({1800, 10, 1});
    meter_reading(meter, r);
    EXPECT_NEAR(*r.panel.charge_ah, 0.0005, 1e-12);
    reset_energy(meter);
    r = reading_of({3600, 10, 1});
    meter_reading(meter, r);
    EXPECT_EQ(*r.panel.charge_ah, 0) << "no interval reaches back over a reset";

    // A supply's own counters: the first one seen is the base; a fall (the supply
    // restarted them) keeps what was counted.
    struct Step {
        double raw_ah;
        double raw_wh;
        double shown_ah;
        double shown_wh;
    };
    // At the third step the charge falls from 5.250 to 0.010, so 0.010 is added whole to the 0.25
    // already counted; the fourth step adds 0.110 - 0.010 and shows 0.36.
    const std::vector<Step> steps = {
        {5.000, 60.0, 0, 0}, {5.250, 63.0, 0.25, 3.0}, {0.010, 0.12, 0.26, 3.12}, {0.110, 1.32, 0.36, 4.32}};
    EnergyMeter counters;
    for (const Step& step : steps) {
        // The sample time stays 0 on each step, so integration has no interval to add and the
        // totals can only come from the counters.
        Reading c = reading_of({0, 12, 1});
        c.panel.charge_ah = step.raw_ah;
        c.panel.energy_wh = step.raw_wh;
        meter_reading(counters, c);
        EXPECT_NEAR(*c.panel.charge_ah, step.shown_ah, 1e-9) << step.raw_ah;
        EXPECT_NEAR(*c.panel.energy_wh, step.shown_wh, 1e-9) << step.raw_wh;
    }
    // After a reset the next counter value is a new base: 0.5 Ah shows as 0, not as a rise from
    // 0.110.
    reset_energy(counters);
    Reading c = reading_of({0, 12, 1});
    c.panel.charge_ah = 0.5;
    c.panel.energy_wh = 6;
    meter_reading(counters, c);
    EXPECT_EQ(*c.panel.charge_ah, 0);
    EXPECT_EQ(*c.panel.energy_wh, 0);
}

}  // namespace
}  // namespace tensimo::test
