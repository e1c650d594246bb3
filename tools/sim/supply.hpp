#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/panel_sim.hpp"
#include "sim/identity.hpp"

namespace tensimo::sim {

// silent_status: only the output-state query ("STATUS?", "OUT?") goes unanswered.
// stuck_output: output commands are taken (and echoed) but the output does not move.
// eio: a failing adapter: every request hangs the line up (the reader's handle then
// fails with EIO) and a new line comes up behind the same link at once.
// noise: the line carries random bytes without end and answers nothing, as a
// supply talking at another line speed would.
enum class Fault { none, silent, silent_status, garbage, truncated, slow, bad_crc, stuck_output, eio, noise };

std::optional<Fault> fault_from_name(std::string_view name);

// What one simulated supply (or one RIDEN slave) is doing. The output feeds a
// resistive load, so the supply sits in constant voltage or constant current.
struct SupplyState {
    std::string model = "KA3005P";
    int slave = 1;
    double set_voltage = 5.0;
    double set_current = 1.0;
    double load_ohms = 10.0;
    double input_voltage = 24.0;
    int current_range = 0;               // RIDEN P models: 0 fine, 1 coarse
    std::optional<int> output_register;  // RIDEN register 18 forced to a raw value
    bool output_on = false;
    bool drifting = false;  // the load wanders slowly while the output is on
    // A supply whose read-back disagrees with what it holds (a drifted calibration):
    // the set-points it reports, whatever was written.
    std::optional<double> reported_set_voltage;
    std::optional<double> reported_set_current;
    std::string network_ip = "192.168.1.77";
    std::string network_port = "18190";
    Fault fault = Fault::none;
    PanelState panel;
    SupplyIdentityState identity;
};

struct Measurement {
    double voltage = 0;
    double current = 0;
    bool constant_current = false;
};

// seconds: time since the simulator started, for the drifting load.
Measurement measure(const SupplyState& state, double seconds);

double maximum_voltage(std::string_view model);
double maximum_current(std::string_view model);

// Executes one text command (without its line feed); returns the reply without a
// terminator, or nothing for commands the supply does not answer.
std::optional<std::string> korad_execute(SupplyState& state, std::string_view command, double seconds);

// The reply terminator the model puts after a text reply ("STATUS?" gets none).
std::string default_terminator(std::string_view model);

using Bytes = std::vector<std::uint8_t>;

// Executes one 8-byte Modbus request for the slave it addresses; nothing for other
// slaves, broadcasts, or a frame with a wrong CRC.
std::optional<Bytes> riden_execute(std::vector<SupplyState>& slaves, const Bytes& request, double seconds);

}  // namespace tensimo::sim
