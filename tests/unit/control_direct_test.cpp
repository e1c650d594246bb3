/*
 * Runs START/STOP and quick-preset requests against a simulated supply and compares both the
 * outcome and the requests that reached it. A test builds a Line, which starts the simulator,
 * connects a bus, polls until a reading is valid and empties the simulator's record. The request
 * under test comes next, with its exception turned into text, and the record then shows what was
 * sent and in which order. Faults and front-panel changes are injected after the Line exists,
 * while a supply that differs from the start is described in its SimConfig.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "control/direct_control.hpp"
#include "control/execute_control.hpp"
#include "devices/riden/modbus.hpp"
#include "devices_sim.hpp"
#include "modbus_hex.hpp"
#include "types/quick_presets.hpp"
#include "wait_until.hpp"

namespace tensimo {
namespace {

using test::direct_settings;
using test::error_of;
using test::loaded_supply;
using Requests = std::vector<std::string>;

using test::modbus_hex;

std::string read_output_frame(int slave) { return modbus_hex(read_holding_request(slave, riden_output, 1)); }
// The value is the raw register number, so its unit depends on the model: 12 V is 1200 on an
// RD6006 (10 mV steps), while 20 V is 20000 on an RD6012P (1 mV steps).
std::string write_frame(int slave, int reg, std::uint16_t value) {
    return modbus_hex(write_single_request(slave, reg, value));
}

// A simulated supply on a pseudo-terminal and an open connection to it, as the
// worker has it when a request arrives.
struct Line {
    // Declared first because the settings take their address from the running simulator; on
    // destruction the bus pointer is then released before the simulator goes.
    sim::Simulator simulator;
    SourceSettings settings;
    std::shared_ptr<Bus> bus;

    explicit Line(sim::SimConfig config)
        : simulator(config), settings(direct_settings(config.device.model, simulator.endpoint())) {
        // Without this permission a request is refused before anything is sent.
        settings.control_enabled = true;
        bus = acquire_bus(settings);
        // A loaded machine may miss the first reply; the line is ready once a poll reads.
        Reading first;
        EXPECT_TRUE(test::wait_until([&] {
            first = test::poll_once(*bus, settings);
            return first.valid;
        })) << status_key(first.status);
        // Drops the requests of the polls above, so that a test sees only what its own request
        // sent.
        simulator.clear_received();
    }

    // Asks for the opposite of expected_on, the output state seen at the press: toggle(false) is
    // START and toggle(true) is STOP. A false `current` makes the request stale from its first
    // freshness check on.
    std::string toggle(bool expected_on, bool current = true) {
        return error_of([&] {
            execute_control(
                *bus, settings, expected_on, "", [&] { return current; }, -1);
        });
    }

    std::string preset(int index, bool current = true) {
        return error_of([&] { request_preset(*bus, settings, index, "", [&] { return current; }); });
    }

    bool output_on() {
        std::lock_guard lock(bus->lock);
        return read_output_state(*bus, settings);
    }

    // What the supply has received, including commands that nothing was read after:
    // the identity query sent last reaches it after them.
    Requests sent() {
        // A KORAD set command such as ISET1:3.000 gets no reply, so the record could be read
        // before it arrives. Waiting for the identity reply proves that the earlier commands are
        // in. RIDEN supplies speak Modbus, where a write is answered too, and need no such marker.
        if (!settings.model.starts_with("RD")) {
            std::lock_guard lock(bus->lock);
            bus->transact("*IDN?");
        }
        Requests requests = simulator.received();
        if (!requests.empty() && requests.back() == "*IDN?")
            requests.pop_back();
        return requests;
    }

    // The key is the model and the address joined by a colon; it must match the one the preset
    // code stores under, or the lookup finds nothing.
    bool setpoints_cached() const { return bus->setpoint_cache.contains(settings.model + ":" + settings.ip); }
};

sim::SimConfig supply(const std::string& model, bool output_on) {
    sim::SimConfig config = loaded_supply(model);
    config.device.output_on = output_on;
    return config;
}

// What error_of returns when the action throws nothing.
constexpr const char* done = "(no error)";
constexpr const char* not_confirmed = "Zasilacz nie potwierdził obu nastaw przy OFF; bez ponawiania";
constexpr const char* stale_preset = "Anulowano nieaktualną szybką nastawę";

TEST(DirectControl, StartAndStopOnEachFamilyReadBackOnce) {
    struct Case {
        std::string model;
        Requests start;
    };
    // The pattern is the same for the four models: query the state, send one command, query again
    // to confirm.
    const Case cases[] = {
        {"KA3005P", {"STATUS?", "OUT1", "STATUS?"}},
        {"KA3010PS", {"STATUS?", "OUT1", "STATUS?"}},
        {"KWR102", {"OUT?", "OUT:1", "OUT?"}},
        {"RD6006", {read_output_frame(1), write_frame(1, riden_output, 1), read_output_frame(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Line line(supply(c.model, false));
        EXPECT_EQ(line.toggle(false), done);
        // received() is enough here because the last request is a query whose reply was awaited.
        // The comparison comes before output_on(), which talks to the supply itself.
        EXPECT_EQ(line.simulator.received(), c.start);
        EXPECT_TRUE(line.output_on());
        line.simulator.clear_received();
        EXPECT_EQ(line.toggle(true), done);
        EXPECT_FALSE(line.output_on());
    }
}

TEST(DirectControl, SupplyThatDoesNotFollowIsReportedAndNotAskedAgain) {
    for (const std::string model : {"KA3005P", "KWR102", "RD6006"}) {
        SCOPED_TRACE(model);
        Line line(supply(model, false));
        // The fault is set only now because the constructor needs a supply that works. The supply
        // then takes the switching command but its output stays off.
        ASSERT_EQ(line.simulator.command("fault stuck-output").substr(0, 2), "OK");
        line.simulator.clear_received();
        EXPECT_EQ(line.toggle(false), "Zasilacz nie potwierdził zmiany wyjścia; bez ponawiania");
        const Requests sent = line.simulator.received();
        ASSERT_EQ(sent.size(), 3u) << "state, one command, read-back";
    }
}

TEST(DirectControl, RidenWithoutAProperEchoIsNotReadBack) {
    Line line(supply("RD6006", false));
    ASSERT_EQ(line.simulator.command("fault badcrc").substr(0, 2), "OK");
    line.simulator.clear_received();
    const std::string result = line.toggle(false);
    // A bad CRC already spoils the state query, so nothing is switched at all.
    EXPECT_EQ(result, "Brak wiarygodnego stanu wyjścia RIDEN");
    EXPECT_EQ(line.simulator.received(), Requests{read_output_frame(1)});
}

// The press saw the output off, but it is on by the time the request runs. Both the toggle and the
// preset find this with their first query and stop there, hence one STATUS? from each.
TEST(DirectControl, FrontPanelChangeBetweenPressAndExecutionSendsNothing) {
    Line line(supply("KA3005P", false));
    ASSERT_EQ(line.simulator.command("front-panel on").substr(0, 2), "OK");
    line.simulator.clear_received();
    EXPECT_EQ(line.toggle(false), "Stan wyjścia zmienił się; START/STOP pominięty");
    EXPECT_EQ(line.preset(0), "Stan wyjścia zmienił się; START/STOP pominięty");
    EXPECT_EQ(line.simulator.received(), (Requests{"STATUS?", "STATUS?"}));
}

TEST(DirectControl, StaleRequestStopsBeforeTheFirstCommand) {
    Line line(supply("KWR102", false));
    EXPECT_EQ(line.toggle(false, false), "Anulowano nieaktualne żądanie START/STOP");
    // The state query goes out before freshness is first checked, so a stale request still costs
    // one query, but no command.
    EXPECT_EQ(line.simulator.received(), Requests{"OUT?"});
}

TEST(DirectControl, RefusedWithoutPermissionOrConnection) {
    Line line(supply("KA3005P", false));
    line.settings.control_enabled = false;
    EXPECT_EQ(line.toggle(false), "Włącz zezwolenie na START/STOP we właściwościach źródła");
    // Each refused condition is restored before the next is tried, so that the error seen belongs
    // to the one under test.
    line.settings.control_enabled = true;
    line.settings.enabled = false;
    EXPECT_EQ(line.toggle(false), "Włącz zezwolenie na START/STOP we właściwościach źródła");
    line.settings.enabled = true;
    {
        std::lock_guard lock(line.bus->lock);
        line.bus->close();
    }
    EXPECT_EQ(line.toggle(false), "Brak aktywnego połączenia; START/STOP pominięty");
    EXPECT_TRUE(line.simulator.received().empty());
    // The bus is still closed, yet the error is about the index: the preset number is checked
    // before the connection. The highest index used in these tests is 5.
    EXPECT_EQ(error_of([&] { request_preset(*line.bus, line.settings, 6, "", [] { return true; }); }),
              "Nieprawidłowy numer szybkiej nastawy");
}

TEST(DirectControl, KoradPresetsWriteCurrentFirstAndConfirm) {
    struct Case {
        std::string model;
        int preset;
        Requests sent;
    };
    // Current goes first, then voltage, then both are read back and the output is checked to be
    // still off. The number format follows the model: 5 A is 5.000 for the KA3005P but 5.00 for
    // the KA3010PS, and the KWR102 takes no channel digit.
    const Case cases[] = {
        {"KA3005P", 5, {"STATUS?", "ISET1:5.000", "VSET1:20.000", "VSET1?", "ISET1?", "STATUS?"}},
        {"KA3010PS", 5, {"STATUS?", "ISET1:5.00", "VSET1:20.000", "VSET1?", "ISET1?", "STATUS?"}},
        {"KWR102", 3, {"OUT?", "ISET:3.000", "VSET:12.000", "VSET?", "ISET?", "OUT?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Line line(supply(c.model, false));
        EXPECT_EQ(line.preset(c.preset), done);
        EXPECT_EQ(line.simulator.received(), c.sent);
        const SetpointCacheEntry& cached = line.bus->setpoint_cache.at(c.model + ":" + line.settings.ip);
        // A missing value becomes -1, which fails the comparison instead of throwing.
        EXPECT_NEAR(cached.set_voltage.value_or(-1), quick_presets[c.preset].voltage, 0.001);
        EXPECT_NEAR(cached.set_current.value_or(-1), quick_presets[c.preset].current, 0.001);
    }
}

TEST(DirectControl, RidenPresetsCheckInputVoltageAndRange) {
    struct Case {
        std::string model;
        double input_voltage;
        int current_range;
        int preset;
        std::string result;
        Requests writes;
    };
    // Preset 3 is 12 V and 3 A. An input of 12.5 V is refused although it is above 12 V, so the
    // check demands some headroom; 24 V passes. In range 0 the RD6012P counts current in 0.1 mA
    // steps, so 5 A is written as 50000. A refused case must write nothing at all.
    const Case cases[] = {
        {"RD6006", 12.5, 0, 3, "Nastawa przekracza zakres RIDEN lub napięcie wejściowe VIN", {}},
        {"RD6006",
         24.0,
         0,
         3,
         done,
         {write_frame(1, riden_set_current, 3000), write_frame(1, riden_set_voltage, 1200)}},
        {"RD6012P",
         24.0,
         0,
         5,
         done,
         {write_frame(1, riden_set_current, 50000), write_frame(1, riden_set_voltage, 20000)}},
        {"RD6006P", 24.0, 2, 0, "Nieznany zakres prądowy RIDEN", {}},
        {"RD6036", 24.0, 0, 0, "Nieobsługiwany model szybkich nastaw", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model + " VIN " + std::to_string(c.input_voltage));
        sim::SimConfig config = supply(c.model, false);
        config.device.input_voltage = c.input_voltage;
        config.device.current_range = c.current_range;
        Line line(config);
        EXPECT_EQ(line.preset(c.preset), c.result);
        Requests writes;
        // Slave 1, function 06 (write one register). The reads are left out, as this test is only
        // about what gets written.
        for (const std::string& request : line.simulator.received())
            if (request.starts_with("01 06"))
                writes.push_back(request);
        EXPECT_EQ(writes, c.writes);
    }
}

TEST(DirectControl, RidenModelWithoutPresetsCanStillBeSwitched) {
    Line line(supply("RD6036", false));
    EXPECT_EQ(line.toggle(false), done);
    EXPECT_TRUE(line.output_on());
}

TEST(DirectControl, StalePresetStopsBeforeItsFirstWrite) {
    Line line(supply("KA3005P", false));
    // The first freshness check gives the START/STOP text even for a preset; a preset that goes
    // stale between its writes gives the text in stale_preset.
    EXPECT_EQ(line.preset(0, false), "Anulowano nieaktualne żądanie START/STOP");
    EXPECT_EQ(line.simulator.received(), Requests{"STATUS?"});
}

TEST(DirectControl, PresetReadBackOffItsSetpointIsRefusedWithoutRetry) {
    struct Case {
        std::string model;
        int preset;
        // Left empty, the supply reports what it was really set to.
        std::optional<double> volts_read;  // what the supply reports instead of what it was set to
        std::optional<double> amps_read;
        std::string result;
    };
    // Preset 3 asks for 12 V and 3 A. On a KORAD, 11.999 V is 0.001 off and passes, while 11.99 V
    // is 0.01 off and fails. On the RD6012P even 19.999 V for 20 V is refused, since that is a
    // whole 1 mV step.
    const Case cases[] = {
        // KORAD: a read-back within 0.0051 of the preset confirms it.
        {"KA3005P", 3, 11.999, {}, done},
        {"KA3005P", 3, 11.99, {}, not_confirmed},
        {"KA3005P", 3, {}, 2.99, not_confirmed},
        {"KWR102", 3, 12.001, 2.999, done},
        {"KWR102", 3, 11.99, {}, not_confirmed},
        // RIDEN: within half a register step, so one step off is refused.
        {"RD6006", 3, 11.99, {}, not_confirmed},
        {"RD6006", 3, {}, 2.999, not_confirmed},
        {"RD6012P", 5, 19.999, {}, not_confirmed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model + " reads back " + std::to_string(c.volts_read.value_or(-1)) + " V, " +
                     std::to_string(c.amps_read.value_or(-1)) + " A");
        sim::SimConfig config = supply(c.model, false);
        config.device.reported_set_voltage = c.volts_read;
        config.device.reported_set_current = c.amps_read;
        Line line(config);
        EXPECT_EQ(line.preset(c.preset), c.result);
        // Each set-point went out once and was read back; nothing was sent again.
        const Requests sent = line.sent();
        // A KORAD query starts like its command, so the question mark tells them apart:
        // VSET1:12.000 is a write, VSET1? is not.
        const auto is_write = [](const std::string& request) {
            return request.starts_with("01 06") ||
                   (!request.ends_with("?") && (request.starts_with("ISET") || request.starts_with("VSET")));
        };
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(), is_write), 2);
        EXPECT_FALSE(is_write(sent.back())) << "the set-points were read back";
        if (!c.model.starts_with("RD")) {
            // After a refusal the key must be absent altogether, so a later reader cannot take
            // unconfirmed values for the real set-points.
            EXPECT_EQ(line.setpoints_cached(), c.result == done) << "only confirmed set-points are kept";
        }
    }
}

// The request's freshness is checked after the state query and before each of the
// two writes; these cases change the world at the check between the writes.
TEST(DirectControl, PresetInterruptedBetweenItsTwoWrites) {
    enum class Between { request_goes_stale, panel_switches_on };
    struct Case {
        std::string model;
        Between between;
        std::string result;
        Requests sent;
    };
    // One block read from the set voltage on, used both before the writes and as the read-back. It
    // also shows the output state, which is why no separate output query follows in the RIDEN
    // cases.
    const std::string riden_block = modbus_hex(read_holding_request(1, riden_set_voltage, 13));
    const std::string riden_current = write_frame(1, riden_set_current, 3000);
    const std::string riden_voltage = write_frame(1, riden_set_voltage, 1200);
    const Case cases[] = {
        // Stale: nothing more reaches the supply after the current limit.
        {"KA3005P", Between::request_goes_stale, stale_preset, {"STATUS?", "ISET1:3.000"}},
        {"KWR102", Between::request_goes_stale, stale_preset, {"OUT?", "ISET:3.000"}},
        {"RD6006",
         Between::request_goes_stale,
         stale_preset,
         {read_output_frame(1), riden_block, riden_current}},
        // Switched on at the front panel: the voltage still goes out (the request is
        // fresh), but the read-back finds the output on and refuses, with no retry.
        {"KA3005P",
         Between::panel_switches_on,
         not_confirmed,
         {"STATUS?", "ISET1:3.000", "VSET1:12.000", "VSET1?", "ISET1?", "STATUS?"}},
        {"RD6006",
         Between::panel_switches_on,
         not_confirmed,
         {read_output_frame(1), riden_block, riden_current, riden_voltage, riden_block}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model + (c.between == Between::request_goes_stale ? " going stale" : " switched on"));
        Line line(supply(c.model, false));
        int checks = 0;
        const auto still_current = [&] {
            // Checks one and two, after the state query and before the current write, pass. The
            // third comes before the voltage write, when the current limit is already out.
            if (++checks < 3)
                return true;
            if (c.between == Between::request_goes_stale)
                return false;
            // The panel acts in the middle of the request, and the answer is still true, so the
            // request itself carries on to its read-back.
            EXPECT_EQ(line.simulator.command("front-panel on").substr(0, 2), "OK");
            return true;
        };
        EXPECT_EQ(error_of([&] { request_preset(*line.bus, line.settings, 3, "", still_current); }),
                  c.result);
        Requests sent;
        // The simulator records front-panel actions along with the requests. The record cannot be
        // cleared in mid-request, so these entries are filtered out here.
        for (const std::string& request : line.sent())
            if (!request.starts_with("panel "))
                sent.push_back(request);
        EXPECT_EQ(sent, c.sent);
        // Also shows that freshness is not asked again after the voltage write: from there on the
        // read-back alone decides.
        EXPECT_EQ(checks, 3);
    }
}

}  // namespace
}  // namespace tensimo
