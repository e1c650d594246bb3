#include <gtest/gtest.h>

#include <vector>

#include "devices/pause.hpp"
#include "devices_sim.hpp"

namespace tensimo::test {
namespace {

using Requests = std::vector<std::string>;

// A KA3005P poll with set-points due, whose line is taken once the supply has had
// `before_command` by a command that switches the output off, as a control request
// let in there would.
struct LetInCase {
    Requests before_command;
};

class DevicesPollBetweenExchanges : public testing::TestWithParam<LetInCase> {};

TEST_P(DevicesPollBetweenExchanges, CommandGoesOutThereAndTheCycleReadsAfreshAfterIt) {
    const LetInCase& c = GetParam();
    sim::Simulator simulator(loaded_supply("KA3005P"));
    SourceSettings s = direct_settings("KA3005P", simulator.endpoint());
    s.show_setpoints = true;
    const std::shared_ptr<Bus> bus = acquire_bus(s);

    int taken = 0;
    const Reading r = poll(*bus, s, {}, {}, [&] {
        // The line opens with the supply's identity, asked once.
        if (taken > 0 || simulator.received().size() < c.before_command.size() + 1)
            return false;
        ++taken;
        bus->send("OUT0");
        pause_for(command_pause);
        return true;
    });

    Requests expected = {"*IDN?"};
    expected.insert(expected.end(), c.before_command.begin(), c.before_command.end());
    expected.push_back("OUT0");
    for (const char* request : {"STATUS?", "VOUT1?", "IOUT1?", "VSET1?", "ISET1?"})
        expected.push_back(request);
    EXPECT_EQ(simulator.received(), expected);
    // Nothing read before the command survives into the Reading, and a set-point
    // refresh cut short leaves no set-point missing.
    ASSERT_TRUE(r.valid) << status_key(r.status);
    EXPECT_TRUE(r.output_known);
    EXPECT_FALSE(r.output_on);
    EXPECT_DOUBLE_EQ(r.voltage, 0.0);
    EXPECT_DOUBLE_EQ(r.current, 0.0);
    EXPECT_DOUBLE_EQ(r.set_voltage.value_or(-1), 12.0);
    EXPECT_DOUBLE_EQ(r.set_current.value_or(-1), 2.0);
}

// From within the pause before the first query to within the one between the two
// set-point queries.
INSTANTIATE_TEST_SUITE_P(EachQuietMoment, DevicesPollBetweenExchanges,
                         testing::Values(LetInCase{{}}, LetInCase{{"STATUS?"}},
                                         LetInCase{{"STATUS?", "VOUT1?"}},
                                         LetInCase{{"STATUS?", "VOUT1?", "IOUT1?"}},
                                         LetInCase{{"STATUS?", "VOUT1?", "IOUT1?", "VSET1?"}}));

}  // namespace
}  // namespace tensimo::test
