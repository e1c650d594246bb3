#pragma once

// What a simulated supply's front panel adds to its measurements: the protections
// and their trips, the charge and energy counters and the temperature. The state
// moves on in advance_panel, which every request calls first with the simulator's
// clock, so a trip or a counter follows the load as time passes on the wire.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tensimo::sim {

struct SupplyState;

struct PanelState {
    bool ocp_enabled = false;  // KORAD "OCP1"/"OCP0"
    bool ovp_enabled = false;  // KORAD "OVP1"/"OVP0"
    double ovp_threshold = 0;  // RIDEN registers 82-83 in volts and amperes; 0 is off
    double ocp_threshold = 0;
    int protection = 0;      // the last trip: 0 none, 1 OVP, 2 OCP; cleared when the output is on again
    bool ovp_fault = false;  // an external source lifts the output over its set voltage
    double charge_mah = 0;
    double energy_mwh = 0;
    std::optional<double> temperature;  // forced; otherwise it follows the power
    double last_seconds = -1;
};

void advance_panel(SupplyState& s, double seconds);
// For the simulator's "get": " protection=N mah=X mwh=Y".
std::string panel_report(const SupplyState& s);
double panel_temperature(const SupplyState& s, double seconds);

// "OCP1"/"OCP0"/"OVP1"/"OVP0": true when the command was one of them.
bool korad_panel_command(SupplyState& s, std::string_view command);
// Bits 5 (OCP enabled) and 7 (OVP enabled) of "STATUS?".
int ka_status_panel_bits(const SupplyState& s);

// Fills registers 4-5, 16, 38-41 and 82-83; writes 82-83 (false for any other).
void riden_panel_registers(const SupplyState& s, double seconds, std::vector<std::uint16_t>& registers);
bool riden_panel_write(SupplyState& s, int register_number, std::uint16_t value);

// The simulator's commands for it: "protection ocp|ovp on|off", "threshold ocp|ovp X",
// "trip ocp|ovp" (at once), "ovp-fault on|off" (an outside source lifts the output),
// "temperature X|auto", "counters reset". An empty text when done,
// else the error; nothing when the verb is not one of them.
std::optional<std::string> panel_sim_command(const std::vector<SupplyState*>& targets,
                                             const std::vector<std::string>& words);

}  // namespace tensimo::sim
