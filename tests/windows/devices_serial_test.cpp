// The device code over Wine's COM ports, against simulators the runner starts
// on pseudo-terminals: a KA3005P and an RD6006, each at 12 V / 2 A on an 8 Ω
// load with the output on (as the Linux tests' loaded supply), each logging
// what it receives (simulated_line.hpp). The requests on the wire must be those
// the Linux tests see.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devices/korad/korad_control.hpp"
#include "devices/riden/riden_control.hpp"
#include "devices_sim.hpp"
#include "simulated_line.hpp"

namespace tensimo {
namespace {

using test::Requests;
using test::simulated_line;
using test::SimulatedLine;
using test::SimulatorLog;

TEST(WineDevices, KoradPollReadsValuesAndOutputInProtocolOrder) {
    REQUIRE_LINE(line, "KA3005P");
    const SourceSettings s = test::direct_settings(line->model, line->com);
    const std::shared_ptr<Bus> bus = acquire_bus(s);
    SimulatorLog log(line->log);
    std::vector<std::pair<bool, bool>> output_calls;
    const Reading r =
        poll(*bus, s, [&](bool known, bool state) { output_calls.emplace_back(known, state); }, {});
    EXPECT_TRUE(r.valid) << status_key(r.status);
    EXPECT_DOUBLE_EQ(r.voltage, 12.0);
    EXPECT_DOUBLE_EQ(r.current, 1.5);
    EXPECT_TRUE(r.output_known);
    EXPECT_TRUE(r.output_on);
    EXPECT_EQ(status_key(r.status), "KA3005P · " + line->com);
    EXPECT_EQ(output_calls, (std::vector<std::pair<bool, bool>>{{true, true}}));
    // The line opens with the question of what the supply is.
    EXPECT_EQ(log.since_mark(), (Requests{"*IDN?", "STATUS?", "VOUT1?", "IOUT1?"}));
    ASSERT_TRUE(r.identity);
    EXPECT_EQ(r.identity->model, "KA3005P");
}

// The KA3005P ends its replies with nothing: a reply is over after 25 ms of quiet
// on the line, read through the port's 10 ms time-outs. The status byte ends
// its reply at once.
TEST(WineDevices, KoradReplyEndsAfterAQuietGapOrAtTheStatusByte) {
    REQUIRE_LINE(line, "KA3005P");
    const SourceSettings s = test::direct_settings(line->model, line->com);
    const std::shared_ptr<Bus> bus = acquire_bus(s);
    ASSERT_TRUE(test::poll_once(*bus, s).valid);
    std::lock_guard hold(bus->lock);
    const Nanos byte_time = 10'000'000'000 / 9600;
    const Nanos gap = ms_to_ns(25);
    std::string reply;
    const Nanos voltage_wire = static_cast<Nanos>(std::string("VOUT1?\n12.00").size()) * byte_time;
    EXPECT_GE(test::fastest_transact(*bus, "VOUT1?", reply), voltage_wire + gap);
    EXPECT_EQ(reply, "12.00");
    const Nanos without_gap = static_cast<Nanos>(std::string("STATUS?\n\x41").size()) * byte_time + gap;
    EXPECT_LT(test::fastest_transact(*bus, "STATUS?", reply, without_gap), without_gap);
    EXPECT_EQ(reply, "\x41");
}

TEST(WineDevices, RidenPollReadsOneRegisterBlock) {
    REQUIRE_LINE(line, "RD6006");
    const SourceSettings s = test::direct_settings(line->model, line->com);
    const std::shared_ptr<Bus> bus = acquire_bus(s);
    SimulatorLog log(line->log);
    const Reading r = test::poll_once(*bus, s);
    EXPECT_TRUE(r.valid) << status_key(r.status);
    EXPECT_DOUBLE_EQ(r.voltage, 12.0);
    EXPECT_DOUBLE_EQ(r.current, 1.5);
    EXPECT_TRUE(r.output_known && r.output_on);
    EXPECT_EQ(status_key(r.status), "RD6006 · " + line->com + " · ID 1");
    // The model registers 0 to 3 once the line opens, then registers 10 to 20 of slave 1.
    EXPECT_EQ(log.since_mark(), (Requests{"01 03 00 00 00 04 44 09", "01 03 00 0A 00 0B 24 0F"}));
    ASSERT_TRUE(r.identity);
    EXPECT_EQ(r.identity->model, "RD6006");
}

// The output switched off and on again, each change confirmed by reading the state back.
TEST(WineDevices, OutputToggleIsConfirmedByReadBack) {
    struct Family {
        const char* model;
        bool (*state)(Bus&, const SupplyLine&);
        void (*change)(Bus&, const SupplyLine&, bool);
        Requests off, on;
    };
    const Family families[] = {
        {"KA3005P",
         korad_output_state,
         korad_switch_output,
         {"STATUS?", "OUT0", "STATUS?"},
         {"STATUS?", "OUT1", "STATUS?"}},
        {"RD6006",
         riden_output_state,
         riden_switch_output,
         {"01 03 00 12 00 01 24 0F", "01 06 00 12 00 00 29 CF", "01 03 00 12 00 01 24 0F"},
         {"01 03 00 12 00 01 24 0F", "01 06 00 12 00 01 E8 0F", "01 03 00 12 00 01 24 0F"}},
    };
    for (const Family& f : families) {
        SCOPED_TRACE(f.model);
        const std::optional<SimulatedLine> line = simulated_line(f.model);
        if (!line) {
            ADD_FAILURE() << "no simulated " << f.model << " on a COM port";
            continue;
        }
        SourceSettings s = test::direct_settings(line->model, line->com);
        s.control_enabled = true;
        const std::shared_ptr<Bus> bus = acquire_bus(s);
        ASSERT_TRUE(test::poll_once(*bus, s).valid);
        for (const bool on : {false, true}) {
            SimulatorLog log(line->log);
            std::lock_guard hold(bus->lock);
            ASSERT_EQ(f.state(*bus, s), !on);
            f.change(*bus, s, on);
            EXPECT_EQ(f.state(*bus, s), on);
            EXPECT_EQ(log.since_mark(), on ? f.on : f.off);
        }
    }
}

}  // namespace
}  // namespace tensimo
