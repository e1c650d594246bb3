// Quick presets carried out over Wine's COM ports, against the simulators the
// runner starts (simulated_line.hpp), through the same entry the worker uses for
// an admitted request. Each case switches the simulated output off first, as a
// preset needs, and puts the supply back as it found it. The requests on the
// wire must be those the Linux tests see.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/execute_control.hpp"
#include "types/messages.hpp"
#include "devices_sim.hpp"
#include "modbus_hex.hpp"
#include "simulated_line.hpp"
#include "types/quick_presets.hpp"

namespace tensimo {
namespace {

using test::modbus_hex;
using test::Requests;
using test::SimulatedLine;
using test::SimulatorLog;

constexpr const char* done = "(no error)";

// Runs the commands on the simulator now and the undoing ones at the end of the scope.
class SimulatorChange {
public:
    SimulatorChange(const SimulatedLine& line, std::initializer_list<const char*> commands,
                    std::vector<std::string> undo)
        : line_(line), undo_(std::move(undo)) {
        for (const char* command : commands)
            EXPECT_EQ(line_.command(command).substr(0, 2), "OK") << command;
    }
    ~SimulatorChange() {
        for (const std::string& command : undo_)
            EXPECT_EQ(line_.command(command).substr(0, 2), "OK") << command;
    }
    SimulatorChange(const SimulatorChange&) = delete;
    SimulatorChange& operator=(const SimulatorChange&) = delete;

private:
    const SimulatedLine& line_;
    std::vector<std::string> undo_;
};

// Back to 12 V / 2 A with the output on and honest read-backs.
const std::vector<std::string> as_started = {"set vread off", "set iread off", "set v 12", "set i 2",
                                             "output on"};

std::string riden_read_output() { return modbus_hex(read_holding_request(1, riden_output, 1)); }
std::string riden_read_block() { return modbus_hex(read_holding_request(1, riden_set_voltage, 13)); }
std::string riden_write(int reg, std::uint16_t value) {
    return modbus_hex(write_single_request(1, reg, value));
}

struct PresetCase {
    const char* model;
    int preset;
    const char* volts_read;  // what the supply reports instead of what it was set to; null: the truth
    std::string result;
    Requests sent;
};

// One preset on a connection opened by a poll, as the worker has it when the request comes.
void run_preset_case(const PresetCase& c) {
    SCOPED_TRACE(std::string(c.model) + " preset " + std::to_string(c.preset + 1) + " read back as " +
                 (c.volts_read ? c.volts_read : "set"));
    const std::optional<SimulatedLine> line = test::simulated_line(c.model);
    if (!line) {
        ADD_FAILURE() << "no simulated " << c.model << " on a COM port";
        return;
    }
    const std::string vread = c.volts_read ? std::string("set vread ") + c.volts_read : "set vread off";
    SimulatorChange change(*line, {"output off"}, as_started);
    EXPECT_EQ(line->command(vread).substr(0, 2), "OK");
    SourceSettings s = test::direct_settings(line->model, line->com);
    s.control_enabled = true;
    const std::shared_ptr<Bus> bus = acquire_bus(s);
    ASSERT_TRUE(test::poll_once(*bus, s).valid);
    SimulatorLog log(line->log);
    EXPECT_EQ(test::error_of([&] { request_preset(*bus, s, c.preset, "", [] { return true; }); }), c.result);
    EXPECT_EQ(log.since_mark(), c.sent);
    if (s.model.starts_with("RD"))
        return;
    // Only confirmed set-points are kept for the polls to show.
    const auto cached = bus->setpoint_cache.find(setpoint_cache_key(s));
    ASSERT_EQ(cached != bus->setpoint_cache.end(), c.result == done);
    if (cached != bus->setpoint_cache.end()) {
        EXPECT_NEAR(cached->second.set_voltage.value_or(-1), quick_presets[c.preset].voltage, 0.001);
        EXPECT_NEAR(cached->second.set_current.value_or(-1), quick_presets[c.preset].current, 0.001);
    }
}

// The current limit goes out first, then the voltage, then both are read back
// with the output still off.
TEST(WineControl, PresetsWriteCurrentFirstAndAreReadBack) {
    const PresetCase cases[] = {
        {"KA3005P",
         5,
         nullptr,
         done,
         {"STATUS?", "ISET1:5.000", "VSET1:20.000", "VSET1?", "ISET1?", "STATUS?"}},
        // Within 0.0051 V of the preset still confirms it.
        {"KA3005P",
         3,
         "11.999",
         done,
         {"STATUS?", "ISET1:3.000", "VSET1:12.000", "VSET1?", "ISET1?", "STATUS?"}},
        {"RD6006",
         3,
         nullptr,
         done,
         {riden_read_output(), riden_read_block(), riden_write(riden_set_current, 3000),
          riden_write(riden_set_voltage, 1200), riden_read_block()}},
    };
    for (const PresetCase& c : cases)
        run_preset_case(c);
}

// A read-back off the preset ends the request; nothing is written again.
TEST(WineControl, PresetReadBackOffItsSetpointIsRefusedWithoutRetry) {
    const PresetCase cases[] = {
        {"KA3005P",
         3,
         "11.99",
         messages::setpoints_not_confirmed,
         {"STATUS?", "ISET1:3.000", "VSET1:12.000", "VSET1?", "ISET1?"}},
        {"RD6006",
         3,
         "11.99",
         messages::setpoints_not_confirmed,
         {riden_read_output(), riden_read_block(), riden_write(riden_set_current, 3000),
          riden_write(riden_set_voltage, 1200), riden_read_block()}},
    };
    for (const PresetCase& c : cases)
        run_preset_case(c);
}

}  // namespace
}  // namespace tensimo
