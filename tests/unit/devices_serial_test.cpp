/*
 * Runs the real polling, writing and address-reading code against a simulated supply on a serial
 * line. A test builds a Simulator from a configuration, puts its endpoint into the settings, polls
 * or writes through a Bus, then checks both the result and the requests the simulator received.
 * Simulator commands change the supply or inject a fault between two polls. The Bus carries state
 * from one poll to the next, such as the open line, cached set-points and the times before which
 * it will not try again, so the order of polls within a test matters. Several tests also measure
 * elapsed time, with margins for a busy machine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <thread>

#include "devices/korad/korad_protocol.hpp"
#include "devices/pause.hpp"
#include "devices/riden/modbus.hpp"
#include "devices_sim.hpp"
#include "waiting.hpp"

namespace tensimo::test {
namespace {

using Requests = std::vector<std::string>;

// Counts whole requests that match exactly, so it suits the text queries; RIDEN frames carry a CRC
// at the end and are matched by their start instead.
long count_of(const Requests& requests, const std::string& request) {
    return std::count(requests.begin(), requests.end(), request);
}

class DevicesKoradPoll : public testing::TestWithParam<const char*> {};

TEST_P(DevicesKoradPoll, ReadsValuesAndOutputStateInProtocolOrder) {
    const std::string model = GetParam();
    sim::Simulator simulator(loaded_supply(model));
    const SourceSettings s = direct_settings(model, simulator.endpoint());
    const std::shared_ptr<Bus> bus = acquire_bus(s);

    std::vector<std::pair<bool, bool>> output_calls;
    // The first callback gets the output state and the second, left empty here, the early reading.
    // The output callback must run exactly once per poll, with (known, on).
    const Reading on =
        poll(*bus, s, [&](bool known, bool state) { output_calls.emplace_back(known, state); }, {});
    EXPECT_TRUE(on.valid) << status_key(on.status);
    EXPECT_DOUBLE_EQ(on.voltage, 12.0);
    EXPECT_DOUBLE_EQ(on.current, 1.5);
    EXPECT_TRUE(on.output_known);
    EXPECT_TRUE(on.output_on);
    EXPECT_FALSE(on.set_voltage.has_value());
    EXPECT_EQ(status_key(on.status), model + " · " + port_short_name(simulator.endpoint()));
    EXPECT_EQ(output_calls, (std::vector<std::pair<bool, bool>>{{true, true}}));
    const bool kwr = model == "KWR102";
    // The line opens with the question of what the supply is.
    const Requests expected =
        kwr ? Requests{"*IDN?", "OUT?", "VOUT?", "IOUT?"} : Requests{"*IDN?", "STATUS?", "VOUT1?", "IOUT1?"};
    EXPECT_EQ(simulator.received(), expected);
    ASSERT_TRUE(on.identity);
    EXPECT_EQ(on.identity->model, model);
    EXPECT_EQ(on.identity->firmware, "2.0");

    // The output is switched off at the supply itself, not through the bus, so the next poll has
    // to find the change by asking and not from anything remembered.
    EXPECT_EQ(simulator.command("front-panel off").substr(0, 2), "OK");
    const Reading off = poll_once(*bus, s);
    EXPECT_TRUE(off.valid) << status_key(off.status);
    EXPECT_TRUE(off.output_known);
    EXPECT_FALSE(off.output_on);
    EXPECT_DOUBLE_EQ(off.voltage, 0.0);
    // The identity is kept on the bus after the first poll. The second poll returns the same one,
    // and *IDN? still appears once in the whole list of requests.
    EXPECT_EQ(off.identity, on.identity);
    EXPECT_EQ(count_of(simulator.received(), "*IDN?"), 1);
}

INSTANTIATE_TEST_SUITE_P(EachModel, DevicesKoradPoll,
                         testing::Values("KA3005P", "KA3005PS", "KA3010P", "KA3010PS", "KWR102"));

TEST(DevicesKoradPollSetpoints, RefreshedAtMostEvery200msAndCachedBetween) {
    sim::Simulator simulator(loaded_supply("KWR102"));
    SourceSettings s = direct_settings("KWR102", simulator.endpoint());
    s.show_setpoints = true;
    const std::shared_ptr<Bus> bus = acquire_bus(s);

    std::vector<Reading> early;
    // The second callback receives the measurements before the set-points are asked for, so the
    // early reading lacks them while the returned one has them.
    const Reading first = poll(*bus, s, {}, [&](const Reading& r) { early.push_back(r); });
    ASSERT_TRUE(first.valid) << status_key(first.status);
    ASSERT_EQ(early.size(), 1u);
    EXPECT_FALSE(early[0].set_voltage.has_value());  // published before the first refresh
    EXPECT_DOUBLE_EQ(first.set_voltage.value_or(-1), 12.0);
    EXPECT_DOUBLE_EQ(first.set_current.value_or(-1), 2.0);

    // Drops the requests of the first poll, so that its refresh is not counted against the limit
    // below.
    simulator.clear_received();
    const Nanos start = steady_now();
    int polls = 0;
    while (steady_now() - start < ms_to_ns(1500)) {
        const Reading r = poll(*bus, s, {}, {});
        ASSERT_TRUE(r.valid) << status_key(r.status);
        EXPECT_DOUBLE_EQ(r.set_voltage.value_or(-1), 12.0);
        ++polls;
        pause_for(ms_to_ns(30));
    }
    const Nanos elapsed = steady_now() - start;
    const Requests requests = simulator.received();
    const long refreshes = count_of(requests, "VSET?");
    EXPECT_EQ(refreshes, count_of(requests, "ISET?"));
    EXPECT_GE(refreshes, 2);
    // The division is between whole numbers: a run of 1500 ms gives 7, plus one for a refresh due
    // right at the start, so at most 8. The limit uses the measured time because the last poll may
    // end after the 1500 ms. The lower limit of 2 is loose so that a slow machine still passes.
    EXPECT_LE(refreshes, elapsed / ms_to_ns(200) + 1);
    EXPECT_LT(refreshes, polls);  // most cycles use the cached values

    // A negative set-point is not a set-point; it disappears at the next refresh.
    simulator.command("set v -1");
    // Waits just past the 200 ms refresh interval; without it the next poll would still return the
    // cached 12 V. The current set-point must survive, since the two values are judged separately.
    pause_for(ms_to_ns(210));
    const Reading negative = poll_once(*bus, s);
    EXPECT_TRUE(negative.valid);
    EXPECT_FALSE(negative.set_voltage.has_value());
    EXPECT_DOUBLE_EQ(negative.set_current.value_or(-1), 2.0);
}

TEST(DevicesTextExchange, ReplyEndsAtLineFeedQuietGapOrFirstStatusByte) {
    struct Case {
        const char* model;
        const char* terminator;
        Nanos gap;  // 0: the reply ends at its terminator
    };
    // The KA3005P and KA3005PS send no line end here, so their replies can end just by a quiet
    // gap, 25 ms and 12 ms. The other two end with a line feed and must not wait for a gap.
    for (const Case& c : {Case{"KA3005P", "", ms_to_ns(25)}, Case{"KA3005PS", "", ms_to_ns(12)},
                          Case{"KA3010P", "\n", 0}, Case{"KWR102", "\n", 0}}) {
        SCOPED_TRACE(c.model);
        sim::SimConfig config = loaded_supply(c.model);
        config.terminator = c.terminator;
        sim::Simulator simulator(config);
        Bus bus;
        bus.open(direct_settings(c.model, simulator.endpoint()));
        // A byte takes ten bits on the line, counting its start and stop bits, so this is the time
        // of one byte in nanoseconds: about 1.04 ms at 9600 baud.
        const Nanos byte_time = 10'000'000'000 / simulator.line_speed();
        const std::string query = korad_query(supply_model(c.model), KoradQuery::voltage);

        std::string reply = "12.00" + std::string(c.terminator);
        // The shortest possible exchange: the query, one byte beyond its text, and the reply. For
        // the KA3005P, "VOUT1?" and "12.00" make 6 + 1 + 5 = 12 bytes, or 12.5 ms, and with its
        // gap the reply may not be complete before 37.5 ms.
        const Nanos wire = static_cast<Nanos>(query.size() + 1 + reply.size()) * byte_time;
        // The slack of 10 ms is kept below the shortest gap, 12 ms, so a reply that wrongly waited
        // for a gap would miss this limit.
        const Nanos ended_early = wire + ms_to_ns(10);
        if (c.gap > 0) {
            EXPECT_GE(fastest_transact(bus, query, reply), wire + c.gap);
        } else {
            EXPECT_LT(fastest_transact(bus, query, reply, ended_early), ended_early);
        }
        EXPECT_EQ(reply, std::string("12.00") + c.terminator);
        if (std::string(c.model) != "KWR102") {
            // The status byte ends the reply at once, without a quiet gap.
            const Nanos status_early = 9 * byte_time + ms_to_ns(10);
            EXPECT_LT(fastest_transact(bus, "STATUS?", reply, status_early), status_early);
            EXPECT_EQ(reply, "\x41");
        }
    }
}

TEST(DevicesBusSharing, SameSpeedSharesOneBusOtherSpeedFindsThePortBusy) {
    sim::Simulator simulator(loaded_supply("KA3005P"));
    const SourceSettings ka3005 = direct_settings("KA3005P", simulator.endpoint());
    const SourceSettings ka3010 = direct_settings("KA3010P", simulator.endpoint());
    const SourceSettings kwr = direct_settings("KWR102", simulator.endpoint());
    std::shared_ptr<Bus> shared = acquire_bus(ka3005);
    // The bus is found by port and speed, so two models at the same speed share one object. The
    // KWR102 runs at another speed and gets its own bus for the same port.
    EXPECT_EQ(acquire_bus(ka3010), shared);
    const std::shared_ptr<Bus> other = acquire_bus(kwr);
    ASSERT_NE(other, shared);

    // This poll opens the port, which is why the other bus then finds it busy. The order matters:
    // polled first, the KWR102 bus could have taken the port.
    EXPECT_TRUE(poll_once(*shared, ka3005).valid);
    EXPECT_TRUE(poll_once(*shared, ka3010).valid);
    const Reading busy = poll_once(*other, kwr);
    EXPECT_FALSE(busy.valid);
    EXPECT_EQ(status_key(busy.status), "Port COM zajęty lub niedostępny");
    // After the failed open the other bus does not try again at once; it reports that it is
    // waiting.
    EXPECT_EQ(status_key(poll_once(*other, kwr).status), waiting_status);

    // The last reference closes the port; a later acquisition starts afresh and may open it.
    shared.reset();
    std::shared_ptr<Bus> again = acquire_bus(ka3005);
    EXPECT_FALSE(again->is_open());
    // Zero means that no pause is running. The pause of the other bus does not carry over, even
    // though both name the same port.
    EXPECT_EQ(again->reconnect_at, 0);
    EXPECT_TRUE(poll_once(*again, ka3005).valid);
}

TEST(DevicesKoradFaults, SilentOrGarbledDeviceClosesTheBusAndPausesOneSecond) {
    sim::SimConfig config = loaded_supply("KWR102");
    sim::Simulator simulator(config);
    const SourceSettings s = direct_settings("KWR102", simulator.endpoint());
    const std::shared_ptr<Bus> bus = acquire_bus(s);
    ASSERT_TRUE(poll_once(*bus, s).valid);

    struct Case {
        const char* fault;
        const char* status;
    };
    // The faults run one after another on the same bus, so each round has to end with a good poll
    // before the next begins. Silence and a reply that comes too late give the same status, while
    // an unreadable reply gives the number parser's error.
    for (const Case& c :
         {Case{"silent", "Brak odpowiedzi zasilacza"}, Case{"garbage", "Nieprawidłowy pomiar"},
          Case{"slow", "Brak odpowiedzi zasilacza"}}) {
        SCOPED_TRACE(c.fault);
        simulator.command(std::string("fault ") + c.fault);
        const Reading failed = poll_once(*bus, s);
        EXPECT_FALSE(failed.valid);
        EXPECT_EQ(status_key(failed.status), c.status);
        EXPECT_FALSE(failed.output_known);  // the output query failed too, without failing the cycle
        EXPECT_FALSE(bus->is_open());
        simulator.command("fault none");
        // The fault is already gone, yet this poll still fails: the pause belongs to the bus and
        // runs out by time, not when the supply recovers.
        const Reading waiting = poll_once(*bus, s);
        EXPECT_FALSE(waiting.valid);
        EXPECT_EQ(status_key(waiting.status), waiting_status);
        // reconnect_at is a point on the steady clock, so the rest of the pause is its distance
        // from now. The extra 5 ms keep the next poll from landing just before it.
        pause_for(bus->reconnect_at - steady_now() + ms_to_ns(5));
        // A slow reply still on its way may spoil the first poll on the reopened
        // line; the source is back once one poll reads it.
        Reading back;
        EXPECT_TRUE(wait_until([&] {
            back = poll_once(*bus, s);
            return back.valid;
        })) << status_key(back.status);
    }
}

TEST(DevicesKoradFaults, UnansweredStatusLeavesOutputUnknownButReadingValid) {
    for (const char* model : {"KA3005P", "KWR102"}) {
        SCOPED_TRACE(model);
        sim::SimConfig config = loaded_supply(model);
        // This fault leaves the output query unanswered while the measurements still come. The
        // poll must then report (false, false) to the callback once, keep the reading valid and
        // leave the line open.
        config.device.fault = sim::Fault::silent_status;
        sim::Simulator simulator(config);
        const SourceSettings s = direct_settings(model, simulator.endpoint());
        // The bus is not opened here; the poll does that itself.
        Bus bus;
        std::vector<std::pair<bool, bool>> output_calls;
        const Reading r =
            poll(bus, s, [&](bool known, bool on) { output_calls.emplace_back(known, on); }, {});
        EXPECT_TRUE(r.valid) << status_key(r.status);
        EXPECT_FALSE(r.output_known);
        EXPECT_DOUBLE_EQ(r.voltage, 12.0);
        EXPECT_EQ(output_calls, (std::vector<std::pair<bool, bool>>{{false, false}}));
        EXPECT_TRUE(bus.is_open());
    }
}

TEST(DevicesSerialHealth, UnpluggedLineIsDetectedAndReopenedAfterThePause) {
    // The steady clock in the name keeps runs from meeting on the same link. The settings use this
    // path, not the simulator's endpoint, so the same port name serves before and after the
    // disconnection.
    const std::string link =
        (std::filesystem::temp_directory_path() / ("tensimo-ttyKA-" + std::to_string(steady_now()))).string();
    sim::SimConfig config = loaded_supply("KA3010PS");
    config.link = link;
    sim::Simulator simulator(config);
    const SourceSettings s = direct_settings("KA3010PS", link);
    const std::shared_ptr<Bus> bus = acquire_bus(s);
    ASSERT_TRUE(poll_once(*bus, s).valid);
    EXPECT_TRUE(bus->com_handle.healthy());

    ASSERT_EQ(simulator.command("disconnect").substr(0, 2), "OK");
    // The loss shows before any poll has run, so healthy() looks at the line itself and does not
    // depend on a failed exchange.
    EXPECT_FALSE(bus->com_handle.healthy());
    const Reading lost = poll_once(*bus, s);
    EXPECT_FALSE(lost.valid);
    EXPECT_EQ(status_key(lost.status), "Błąd COM");
    EXPECT_FALSE(bus->is_open());

    ASSERT_EQ(simulator.command("reconnect").substr(0, 2), "OK");
    // The line is back already, but the pause that began with the failure still holds; the first
    // poll after it reopens the port.
    EXPECT_EQ(status_key(poll_once(*bus, s).status), waiting_status);
    pause_for(bus->reconnect_at - steady_now() + ms_to_ns(5));
    const Reading back = poll_once(*bus, s);
    EXPECT_TRUE(back.valid) << status_key(back.status);
}

TEST(DevicesRiden, TwoSlavesOnOneLineOneDeadKeepsTheOtherRead) {
    sim::SimConfig config = loaded_supply("RD6006");
    config.slaves = {1, 2};
    sim::Simulator simulator(config);
    SourceSettings first = direct_settings("RD6006", simulator.endpoint());
    SourceSettings second = first;
    second.slave = 2;
    const std::shared_ptr<Bus> bus = acquire_bus(first);
    // The slave address is not part of what identifies a bus, so two supplies on one line share it
    // and take turns.
    ASSERT_EQ(acquire_bus(second), bus);

    const Reading one = poll_once(*bus, first);
    EXPECT_TRUE(one.valid) << status_key(one.status);
    EXPECT_DOUBLE_EQ(one.voltage, 12.0);
    EXPECT_DOUBLE_EQ(one.current, 1.5);
    EXPECT_TRUE(one.output_known && one.output_on);
    EXPECT_EQ(status_key(one.status), "RD6006 · " + port_short_name(simulator.endpoint()) + " · ID 1");
    EXPECT_TRUE(poll_once(*bus, second).valid);

    simulator.command("slave 2 fault silent");
    const Nanos start = steady_now();
    const Reading dead = poll_once(*bus, second);
    // A silent slave costs the full wait for a reply, 700 ms; the check allows 10 ms less for
    // timing differences.
    EXPECT_GE(steady_now() - start, ms_to_ns(690));
    EXPECT_FALSE(dead.valid);
    EXPECT_EQ(status_key(dead.status), "Brak poprawnej odpowiedzi RIDEN — sprawdź adres Modbus i model");
    EXPECT_TRUE(bus->com_handle.is_open());
    // The pause after a missing reply belongs to the slave, not to the line: slave 2 is skipped,
    // slave 1 is still read at once, and reconnect_at stays 0 because the port was never closed.
    EXPECT_EQ(status_key(poll_once(*bus, second).status), waiting_status);
    EXPECT_TRUE(poll_once(*bus, first).valid);
    EXPECT_EQ(bus->reconnect_at, 0);

    simulator.command("slave 2 fault none");
    pause_for(bus->slave_backoff[2] - steady_now() + ms_to_ns(5));
    EXPECT_TRUE(poll_once(*bus, second).valid);
}

TEST(DevicesRiden, SetpointsOutputRegisterAndBadReplies) {
    sim::SimConfig config = loaded_supply("RD6012P");
    config.device.current_range = 0;
    sim::Simulator simulator(config);
    SourceSettings s = direct_settings("RD6012P", simulator.endpoint());
    s.show_setpoints = true;
    const std::shared_ptr<Bus> bus = acquire_bus(s);

    const Reading r = poll_once(*bus, s);
    ASSERT_TRUE(r.valid) << status_key(r.status);
    EXPECT_DOUBLE_EQ(r.voltage, 12.0);
    EXPECT_DOUBLE_EQ(r.current, 1.5);
    EXPECT_DOUBLE_EQ(r.set_voltage.value_or(-1), 12.0);
    EXPECT_DOUBLE_EQ(r.set_current.value_or(-1), 2.0);
    // One request fetches everything: slave 1, function 03, start 0x0008, count 0x000D, so 13
    // registers from 8 to 20. Without set-points it would start at register 10.
    EXPECT_EQ(simulator.received().back(), "01 03 00 08 00 0D 05 CD");

    // An output register of 2 is neither on nor off. The output becomes unknown, but voltage and
    // current stay valid. The output is switched on again before the faults below.
    simulator.command("set outreg 2");
    const Reading unknown = poll_once(*bus, s);
    EXPECT_TRUE(unknown.valid);
    EXPECT_FALSE(unknown.output_known);
    simulator.command("output on");

    for (const char* fault : {"badcrc", "garbage", "truncated"}) {
        simulator.command(std::string("fault ") + fault);
        const Reading bad = poll_once(*bus, s);
        EXPECT_EQ(status_key(bad.status), "Brak poprawnej odpowiedzi RIDEN — sprawdź adres Modbus i model")
            << fault;
        // Clears the pause of the failed slave, or the next fault would never be reached: its poll
        // would return the waiting status without sending a request.
        bus->slave_backoff.clear();
    }
    simulator.command("fault none");

    // An exception reply ends the read at once, well before the 700 ms a read
    // waits for a full reply.
    const Nanos start = steady_now();
    // The simulator refuses registers 80 to 89. The refusal has five bytes: slave, function 0x03
    // with its top bit set (0x83), a code and two CRC bytes. A reader that waited for the 25 bytes
    // of a full reply would run into the time limit.
    const ModbusFrame exception = read_holding_registers(*bus, 1, 80, 10);
    EXPECT_LT(steady_now() - start, ms_to_ns(600));
    ASSERT_EQ(exception.size(), 5u);
    EXPECT_EQ(exception[1], 0x83);

    SourceSettings wrong_slave = s;
    // Nothing on the line answers to address 7, so this ends as a missing reply. Slave 7 has no
    // pause of its own yet, which is why it is asked at once.
    wrong_slave.slave = 7;
    EXPECT_EQ(status_key(poll_once(*bus, wrong_slave).status),
              "Brak poprawnej odpowiedzi RIDEN — sprawdź adres Modbus i model");
}

TEST(DevicesRiden, WrongLineSpeedGetsNoAnswer) {
    sim::Simulator simulator(loaded_supply("RD6018"));
    SourceSettings s = direct_settings("RD6018", simulator.endpoint());
    // The port opens at any speed, so a wrong one does not show as a port error. It shows as a
    // missing RIDEN reply, the same status as for a wrong address.
    s.baud = 9600;
    const std::shared_ptr<Bus> bus = acquire_bus(s);
    EXPECT_EQ(status_key(poll_once(*bus, s).status),
              "Brak poprawnej odpowiedzi RIDEN — sprawdź adres Modbus i model");
}

TEST(DevicesRiden, WriteRegisterScalesRoundsAndChecksTheEcho) {
    sim::Simulator simulator(loaded_supply("RD6006"));
    const SourceSettings s = direct_settings("RD6006", simulator.endpoint());
    Bus bus;
    bus.open(s);
    // The value times the scale goes into the register: 3.0 × 1000 = 3000, or 0x0BB8, in register
    // 9. The 17 characters compared are six hex bytes with the spaces between them, without the
    // CRC.
    write_register(bus, 1, riden_set_current, 3.0, 1000);
    EXPECT_EQ(simulator.received().back().substr(0, 17), "01 06 00 09 0B B8");
    // 12.345 × 100 is 1234.5, which rounds up to 1235; the supply therefore holds 12.350 V, as the
    // next check shows.
    write_register(bus, 1, riden_set_voltage, 12.345, 100);
    EXPECT_EQ(simulator.received().back().substr(0, 17), "01 06 00 08 04 D3");  // 1235
    EXPECT_NE(simulator.command("get").find("setv=12.350 seti=3.000"), std::string::npos);

    for (const char* fault : {"garbage", "silent", "badcrc"}) {
        simulator.command(std::string("fault ") + fault);
        EXPECT_EQ(error_of([&] { write_register(bus, 1, riden_set_voltage, 5, 100); }),
                  "Brak echa nastawy RIDEN; bez ponawiania")
            << fault;
    }
    simulator.command("fault none");
    const Requests requests = simulator.received();
    // 5 × 100 is 500, or 0x01F4. Three faults and three such requests mean that each write was
    // sent once and not repeated after its echo failed.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const std::string& r) { return r.starts_with("01 06 00 08 01 F4"); }),
              3);
}

// A product that no 16-bit register holds is refused before anything is sent:
// cut to 16 bits it would be some other set-point.
TEST(DevicesRiden, WriteRegisterRefusesValuesNoRegisterHolds) {
    sim::Simulator simulator(loaded_supply("RD6006"));
    const SourceSettings s = direct_settings("RD6006", simulator.endpoint());
    Bus bus;
    bus.open(s);
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        double scale;
        const char* frame;  // the start of the request sent; nullptr: refused
    };
    // The limits apply to the rounded product: 655.35 × 100 is 65535, the largest register value,
    // and 655.36 gives 65536. Below zero, -0.4 rounds to 0 and passes, while -0.5 rounds to -1 and
    // is refused. 1e307 * 100 overflows to infinity, so the scale can spoil the product as well as
    // the value.
    const std::vector<Case> cases = {
        {655.35, 100, "01 06 00 08 FF FF"},
        {-0.004, 100, "01 06 00 08 00 00"},  // rounds to zero
        {655.36, 100, nullptr},
        {-0.005, 100, nullptr},
        {-5, 100, nullptr},
        {1e300, 1000, nullptr},
        {5, 1e307 * 100, nullptr},
        {nan, 100, nullptr},
        {inf, 100, nullptr},
        {-inf, 100, nullptr},
        {5, nan, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " x " << c.scale);
        simulator.clear_received();
        const std::string error =
            error_of([&] { write_register(bus, 1, riden_set_voltage, c.value, c.scale); });
        const Requests requests = simulator.received();
        if (c.frame) {
            EXPECT_EQ(error, "(no error)");
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests.back().substr(0, 17), c.frame);
        } else {
            EXPECT_EQ(error, riden_setpoint_out_of_range);
            // The message is built just when the check fails, and then the list has an element, so
            // front() is not called on an empty one.
            EXPECT_TRUE(requests.empty()) << requests.front();
        }
    }
}

TEST(DevicesNetworkAddress, ReadsAddressAndPortOverCom) {
    struct Case {
        const char* ip;
        const char* port;
        const char* error;  // nullptr: the read succeeds
        const char* expected_ip;
        int expected_port;
    };
    // Spaces and a trailing CR around the address are dropped, but a tab is not. The port is read
    // as a number and cut to a whole one, 18190.7 to 18190, and must then lie from 1 to 65535.
    // Text that is no number fails earlier, with the number parser's own message.
    const std::vector<Case> cases = {
        {"192.168.1.77\r", "18190", nullptr, "192.168.1.77", 18190},
        {" 10.0.0.5 ", "18190.7", nullptr, "10.0.0.5", 18190},
        {"192.168.1.77", "65535", nullptr, "192.168.1.77", 65535},
        {"192.168.1.77", "0", "Nieprawidłowa odpowiedź sieciowa", "", 0},
        {"192.168.1.77", "70000", "Nieprawidłowa odpowiedź sieciowa", "", 0},
        {"192.168.1.77", "1e300", "Nieprawidłowa odpowiedź sieciowa", "", 0},
        {"192.168.1.77\t", "18190", "Nieprawidłowa odpowiedź sieciowa", "", 0},
        {"host.local", "18190", "Nieprawidłowa odpowiedź sieciowa", "", 0},
        {"192.168.1.77", "port", "Nieprawidłowy pomiar", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.ip)) + " " + c.port);
        sim::SimConfig config = loaded_supply("KWR102");
        config.device.network_ip = c.ip;
        config.device.network_port = c.port;
        sim::Simulator simulator(config);
        const SourceSettings s = direct_settings("KWR102", simulator.endpoint());
        const std::shared_ptr<Bus> bus = acquire_bus(s);
        if (c.error) {
            EXPECT_EQ(error_of([&] { read_network_address(*bus, s); }), c.error);
            EXPECT_FALSE(bus->is_open());
        } else {
            const NetworkAddress address = read_network_address(*bus, s);
            EXPECT_EQ(address.ip,
                      std::string(c.ip).substr(c.ip[0] == ' ' ? 1 : 0, 12 - (c.ip[0] == ' ' ? 4 : 0)));
            EXPECT_EQ(address.port, c.expected_port);
            // Exactly two requests, address first. Unlike a poll, this read does not open with
            // *IDN?.
            EXPECT_EQ(simulator.received(), (Requests{":SYST:IPADdress?", ":SYST:PORT?"}));
            EXPECT_TRUE(bus->is_open());  // kept for the source's polls
        }
    }
    // An address with a NUL in it would pass any check that stops reading at the NUL.
    using namespace std::string_literals;
    // The s suffix keeps the characters after the NUL, which a plain literal would lose. The last
    // address is joined from two strings because "\010" in one literal would be read as a single
    // octal escape.
    for (const std::string& ip : {"192.168.1.77\0"s, "192.168.1.77\0.5"s, "\0"s + "10.0.0.1"}) {
        SCOPED_TRACE(testing::PrintToString(ip));
        sim::SimConfig config = loaded_supply("KWR102");
        config.device.network_ip = ip;
        sim::Simulator simulator(config);
        const SourceSettings s = direct_settings("KWR102", simulator.endpoint());
        const std::shared_ptr<Bus> bus = acquire_bus(s);
        EXPECT_EQ(error_of([&] { read_network_address(*bus, s); }), "Nieprawidłowa odpowiedź sieciowa");
    }
}

TEST(DevicesNetworkAddress, RefusedForOtherModelsOrLanAndFailsOnSilence) {
    sim::SimConfig config = loaded_supply("KWR102");
    config.device.fault = sim::Fault::silent;
    sim::Simulator simulator(config);
    SourceSettings s = direct_settings("KWR102", simulator.endpoint());
    s.transport = Transport::udp;
    Bus bus;
    // Transport and model are checked before the port is touched, so both refusals leave the bus
    // closed and the supply without a request.
    EXPECT_EQ(error_of([&] { read_network_address(bus, s); }), "Wybierz KWR102 i połączenie COM");
    s.transport = Transport::serial;
    s.model = "KA3005P";
    EXPECT_EQ(error_of([&] { read_network_address(bus, s); }), "Wybierz KWR102 i połączenie COM");
    EXPECT_FALSE(bus.is_open());
    EXPECT_TRUE(simulator.received().empty());

    s.model = "KWR102";
    // With the right model the port does open, and the silent supply makes the read fail. The bus
    // must be closed again afterwards, as after a failed poll.
    EXPECT_EQ(error_of([&] { read_network_address(bus, s); }), "Brak odpowiedzi zasilacza");
    EXPECT_FALSE(bus.is_open());
    s.com = "COM";
    EXPECT_EQ(error_of([&] { read_network_address(bus, s); }), "Wybierz port COM");
}

}  // namespace
}  // namespace tensimo::test
