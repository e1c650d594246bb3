#include <gtest/gtest.h>

#include <cstdio>

#include "control/direct_control.hpp"
#include "control/quick_presets.hpp"
#include "control/execute_control.hpp"
#include "devices/modbus.hpp"
#include "devices_sim.hpp"

namespace tensimo {
namespace {

using test::direct_settings;
using test::error_of;
using test::loaded_supply;
using Requests = std::vector<std::string>;

std::string hex(const ModbusFrame& frame) {
    std::string text;
    for (std::uint8_t byte : frame) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X", byte);
        text += (text.empty() ? "" : " ") + std::string(part);
    }
    return text;
}

std::string read_output_frame(int slave) { return hex(read_holding_request(slave, riden_output, 1)); }
std::string write_frame(int slave, int reg, std::uint16_t value) {
    return hex(write_single_request(slave, reg, value));
}

// A simulated supply on a pseudo-terminal and an open connection to it, as the
// worker has it when a request arrives.
struct Line {
    sim::Simulator simulator;
    SourceSettings settings;
    std::shared_ptr<Bus> bus;

    explicit Line(sim::SimConfig config)
        : simulator(config), settings(direct_settings(config.device.model, simulator.endpoint())) {
        settings.control_enabled = true;
        bus = acquire_bus(settings);
        const Reading first = test::poll_once(*bus, settings);
        EXPECT_TRUE(first.valid) << first.status;
        simulator.clear_received();
    }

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
};

sim::SimConfig supply(const std::string& model, bool output_on) {
    sim::SimConfig config = loaded_supply(model);
    config.device.output_on = output_on;
    return config;
}

constexpr const char* done = "(no error)";

TEST(DirectControl, StartAndStopOnEachFamilyReadBackOnce) {
    struct Case {
        std::string model;
        Requests start;
    };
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
    EXPECT_EQ(line.simulator.received(), Requests{"OUT?"});
}

TEST(DirectControl, RefusedWithoutPermissionOrConnection) {
    Line line(supply("KA3005P", false));
    line.settings.control_enabled = false;
    EXPECT_EQ(line.toggle(false), "Włącz zezwolenie na START/STOP we właściwościach źródła");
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
    EXPECT_EQ(error_of([&] { request_preset(*line.bus, line.settings, 6, "", [] { return true; }); }),
              "Nieprawidłowy numer szybkiej nastawy");
}

TEST(DirectControl, KoradPresetsWriteCurrentFirstAndConfirm) {
    struct Case {
        std::string model;
        int preset;
        Requests sent;
    };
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
    EXPECT_EQ(line.preset(0, false), "Anulowano nieaktualne żądanie START/STOP");
    EXPECT_EQ(line.simulator.received(), Requests{"STATUS?"});
}

}  // namespace
}  // namespace tensimo
