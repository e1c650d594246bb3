#include <gtest/gtest.h>

#include <string>

#include "devices/korad/korad_control.hpp"
#include "devices/riden/modbus.hpp"
#include "devices_sim.hpp"
#include "wait_until.hpp"

namespace tensimo::test {
namespace {

bool ok(const std::string& reply) { return reply.starts_with("OK"); }

// 12 V / 2 A on 8 Ω draws 1.5 A (CV); on 4 Ω it would need 3 A, so it limits at 2 A (CC).
TEST(DevicesFrontPanel, KoradRegulationFollowsTheLoadAndAnArmedOcpTrips) {
    sim::Simulator simulator(loaded_supply("KA3005P"));
    const SourceSettings s = direct_settings("KA3005P", simulator.endpoint());
    const std::shared_ptr<Bus> bus = acquire_bus(s);

    const Reading cv = poll_once(*bus, s);
    EXPECT_EQ(cv.panel.regulation, Regulation::cv);
    EXPECT_EQ(cv.panel.protection, Protection::none);
    ASSERT_TRUE(ok(simulator.command("set load 4")));
    const Reading cc = poll_once(*bus, s);
    EXPECT_EQ(cc.panel.regulation, Regulation::cc);
    EXPECT_DOUBLE_EQ(cc.current, 2.0);
    EXPECT_EQ(cc.panel.protection, Protection::none);

    // Armed over the wire as a user's tool would; in CC the supply then switches off.
    ASSERT_TRUE(ok(simulator.command("set load 8")));
    bus->send("OCP1");
    poll_once(*bus, s);
    ASSERT_TRUE(ok(simulator.command("set load 4")));
    const Reading tripped = poll_once(*bus, s);
    EXPECT_FALSE(tripped.output_on);
    EXPECT_EQ(tripped.panel.protection, Protection::ocp);
    EXPECT_EQ(tripped.panel.regulation, Regulation::unknown);
    EXPECT_EQ(poll_once(*bus, s).panel.protection, Protection::ocp);

    // Switched on again by us: the trip is over; switched off by us: no trip.
    ASSERT_TRUE(ok(simulator.command("set load 8")));
    korad_switch_output(*bus, s, true);
    EXPECT_EQ(poll_once(*bus, s).panel.protection, Protection::none);
    korad_switch_output(*bus, s, false);
    const Reading ours = poll_once(*bus, s);
    EXPECT_FALSE(ours.output_on);
    EXPECT_EQ(ours.panel.protection, Protection::none);
}

TEST(DevicesFrontPanel, KoradOvpTripAndTheKwr102ReportsNothing) {
    sim::Simulator simulator(loaded_supply("KA3010P"));
    const SourceSettings s = direct_settings("KA3010P", simulator.endpoint());
    const std::shared_ptr<Bus> bus = acquire_bus(s);
    EXPECT_EQ(poll_once(*bus, s).panel.protection, Protection::none);
    bus->send("OVP1");
    ASSERT_TRUE(ok(simulator.command("ovp-fault on")));
    EXPECT_EQ(poll_once(*bus, s).panel.protection, Protection::ovp);

    sim::Simulator kwr_simulator(loaded_supply("KWR102"));
    const SourceSettings kwr = direct_settings("KWR102", kwr_simulator.endpoint());
    const Reading r = poll_once(*acquire_bus(kwr), kwr);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.panel, FrontPanel{});
}

TEST(DevicesFrontPanel, RidenBlockExtrasAndThresholdTrip) {
    sim::SimConfig config = loaded_supply("RD6006");
    config.device.input_voltage = 19.5;
    sim::Simulator simulator(config);
    SourceSettings s = direct_settings("RD6006", simulator.endpoint());
    s.show_energy = true;
    const std::shared_ptr<Bus> bus = acquire_bus(s);
    ASSERT_TRUE(ok(simulator.command("temperature 41")));

    Reading r = poll_once(*bus, s);
    ASSERT_TRUE(r.valid) << status_key(r.status);
    EXPECT_EQ(r.panel.regulation, Regulation::cv);
    EXPECT_EQ(r.panel.protection, Protection::none);
    EXPECT_DOUBLE_EQ(r.panel.input_voltage_v.value_or(0), 19.5);
    // The counters come first, the temperature in the next turn a second later.
    EXPECT_TRUE(r.panel.charge_ah.has_value());
    EXPECT_FALSE(r.panel.temperature_c.has_value());
    const std::size_t requests = simulator.received().size();
    poll_once(*bus, s);
    EXPECT_EQ(simulator.received().size(), requests + 1) << "the extras are read at most once a second";
    EXPECT_TRUE(wait_until([&] {
        r = poll_once(*bus, s);
        return r.panel.temperature_c.has_value();
    }));
    EXPECT_DOUBLE_EQ(*r.panel.temperature_c, 41);
    // 1.5 A × 12 V: the supply's counters grow as it draws, by a mWh in a fifth of a second.
    const double first_energy = r.panel.energy_wh.value_or(0);
    EXPECT_TRUE(wait_until([&] {
        r = poll_once(*bus, s);
        return r.panel.energy_wh.value_or(0) > first_energy;
    }));

    // An OCP threshold below the load's current, written to register 83, trips the output.
    write_register(*bus, s.slave, riden_ocp_threshold, 1.0, 1000);
    EXPECT_TRUE(wait_until([&] {
        r = poll_once(*bus, s);
        return r.panel.protection == Protection::ocp;
    }));
    EXPECT_FALSE(r.output_on);
    EXPECT_EQ(r.panel.regulation, Regulation::unknown);

    // Without a setting that needs them, only the block goes over the wire.
    s.show_energy = false;
    simulator.clear_received();
    bus->riden_extras.clear();
    const Reading plain = poll_once(*bus, s);
    EXPECT_EQ(simulator.received().size(), 1u);
    EXPECT_FALSE(plain.panel.charge_ah.has_value());
}

}  // namespace
}  // namespace tensimo::test
