/*
 * Keeps the simulated front panel in step with the load. advance_panel moves the state to a given
 * time: it adds to the counters and decides on trips from one measurement. The register, status
 * and report functions read that state, so they show the time of the last advance. Settings come
 * in from the wire through korad_panel_command and riden_panel_write, or from the simulator's user
 * through panel_sim_command, and the protections they arm take effect at the next advance with the
 * output on.
 */
#include "sim/panel_sim.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "devices/riden/modbus.hpp"
#include "sim/supply.hpp"

namespace tensimo::sim {
namespace {

bool is_riden(const SupplyState& s) { return s.model.starts_with("RD"); }

// Resets output_register together with output_on. The code stays readable while the output is off,
// because advance_panel clears it only once the output is on.
void trip(SupplyState& s, int protection) {
    s.output_on = false;
    s.output_register.reset();
    s.panel.protection = protection;
}

// Clamps before the cast, which would otherwise wrap: 70000 gives 65535 and -3 gives 0.
std::uint16_t word(double value) {
    return static_cast<std::uint16_t>(std::clamp(std::lround(value), 0L, 65535L));
}

// The whole text must be a number: "5V" and an empty text give nothing. std::from_chars also
// accepts "inf" and "nan", hence the finite check.
std::optional<double> number(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace

void advance_panel(SupplyState& s, double seconds) {
    PanelState& p = s.panel;
    // The first call has no earlier time and counts as zero seconds, as does a clock that steps
    // back, so the counters cannot jump or shrink.
    const double elapsed = p.last_seconds < 0 ? 0 : std::max(0.0, seconds - p.last_seconds);
    // Stored before the return below, so time spent with the output off is not charged once it
    // comes on.
    p.last_seconds = seconds;
    if (!s.output_on)
        return;
    // An output that is on again ends the last trip; the checks below may set a new one in the
    // same call.
    p.protection = 0;
    const Measurement m = measure(s, seconds);
    // One measurement stands for the whole interval. 0.5 A at 5 V for 36 s adds 0.5 * 36 / 3.6 = 5
    // mAh and 25 mWh, counted before a trip can switch the output off.
    p.charge_mah += m.current * elapsed / 3.6;
    p.energy_mwh += m.voltage * m.current * elapsed / 3.6;
    if (is_riden(s)) {
        // The value must exceed its threshold, so 5 V at a threshold of 5 does not trip.
        // Overvoltage is tested first and wins when both apply.
        if (p.ovp_fault || (p.ovp_threshold > 0 && m.voltage > p.ovp_threshold))
            trip(s, 1);
        else if (p.ocp_threshold > 0 && m.current > p.ocp_threshold)
            trip(s, 2);
    } else if (p.ovp_enabled && p.ovp_fault) {
        // A fault alone does not trip a supply that is not a RIDEN: OVP must be armed too.
        trip(s, 1);
    } else if (p.ocp_enabled && m.constant_current) {
        // A KA supply with OCP armed switches off instead of limiting the current.
        trip(s, 2);
    }
}

std::string panel_report(const SupplyState& s) {
    char text[128];
    std::snprintf(text, sizeof text, " protection=%d mah=%.3f mwh=%.3f", s.panel.protection,
                  s.panel.charge_mah, s.panel.energy_mwh);
    return text;
}

double panel_temperature(const SupplyState& s, double seconds) {
    if (s.panel.temperature)
        return *s.panel.temperature;
    const Measurement m = measure(s, seconds);
    // 5 V at 0.5 A is 2.5 W and gives 26.25 degrees.
    return 25 + 0.5 * m.voltage * m.current;
}

bool korad_panel_command(SupplyState& s, std::string_view command) {
    if (command == "OCP1" || command == "OCP0")
        s.panel.ocp_enabled = command == "OCP1";
    else if (command == "OVP1" || command == "OVP0")
        s.panel.ovp_enabled = command == "OVP1";
    else
        return false;
    return true;
}

int ka_status_panel_bits(const SupplyState& s) {
    return (s.panel.ocp_enabled ? 0x20 : 0) | (s.panel.ovp_enabled ? 0x80 : 0);
}

void riden_panel_registers(const SupplyState& s, double seconds, std::vector<std::uint16_t>& registers) {
    const RidenDivisors divisors = riden_divisors(supply_model(s.model), s.current_range);
    const double temperature = panel_temperature(s, seconds);
    // Sign and size go into separate registers: -5 is sent as 1 and 5.
    registers[riden_temperature_sign] = temperature < 0 ? 1 : 0;
    registers[riden_temperature] = word(std::abs(temperature));
    registers[riden_protection] = static_cast<std::uint16_t>(s.panel.protection);
    // Spreads a value over two registers, high word first: 70000 becomes 1 and 4464.
    const auto split = [&](int high, double value) {
        const auto whole = static_cast<std::uint32_t>(std::max(0.0, std::round(value)));
        registers[static_cast<std::size_t>(high)] = static_cast<std::uint16_t>(whole >> 16);
        registers[static_cast<std::size_t>(high) + 1] = static_cast<std::uint16_t>(whole & 0xFFFF);
    };
    split(riden_charge_high, s.panel.charge_mah);
    split(riden_charge_high + 2, s.panel.energy_mwh);
    // Uses the same divisors as riden_panel_write, so a written threshold reads back in the same
    // scale.
    registers[riden_ovp_threshold] = word(s.panel.ovp_threshold * divisors.voltage);
    registers[riden_ocp_threshold] = word(s.panel.ocp_threshold * divisors.current);
}

bool riden_panel_write(SupplyState& s, int register_number, std::uint16_t value) {
    const RidenDivisors divisors = riden_divisors(supply_model(s.model), s.current_range);
    if (register_number == riden_ovp_threshold)
        s.panel.ovp_threshold = value / divisors.voltage;
    else if (register_number == riden_ocp_threshold)
        s.panel.ocp_threshold = value / divisors.current;
    else
        return false;
    return true;
}

// words must not be empty. Missing arguments become empty text and fail the checks, which run
// before any target is changed, so a refused command changes none.
std::optional<std::string> panel_sim_command(const std::vector<SupplyState*>& targets,
                                             const std::vector<std::string>& words) {
    const std::string& verb = words[0];
    const std::string kind = words.size() > 1 ? words[1] : "";
    const std::string argument = words.size() > 2 ? words[2] : "";
    const bool kind_ok = kind == "ocp" || kind == "ovp";
    if (verb == "protection") {
        if (!kind_ok || (argument != "on" && argument != "off"))
            return "usage: protection ocp|ovp on|off";
        for (SupplyState* s : targets)
            (kind == "ocp" ? s->panel.ocp_enabled : s->panel.ovp_enabled) = argument == "on";
        return "";
    }
    if (verb == "threshold") {
        const std::optional<double> value = number(argument);
        if (!kind_ok || !value || *value < 0)
            return "usage: threshold ocp|ovp VALUE";
        for (SupplyState* s : targets)
            (kind == "ocp" ? s->panel.ocp_threshold : s->panel.ovp_threshold) = *value;
        return "";
    }
    if (verb == "trip") {
        if (!kind_ok)
            return "usage: trip ocp|ovp";
        // Also records the protection when the output is already off.
        for (SupplyState* s : targets)
            trip(*s, kind == "ovp" ? 1 : 2);
        return "";
    }
    if (verb == "ovp-fault") {
        if (kind != "on" && kind != "off")
            return "usage: ovp-fault on|off";
        for (SupplyState* s : targets)
            s->panel.ovp_fault = kind == "on";
        return "";
    }
    if (verb == "temperature") {
        const std::optional<double> value = number(kind);
        if (kind != "auto" && !value)
            return "usage: temperature CELSIUS|auto";
        for (SupplyState* s : targets)
            s->panel.temperature = kind == "auto" ? std::nullopt : value;
        return "";
    }
    if (verb == "counters") {
        if (kind != "reset")
            return "usage: counters reset";
        // last_seconds stays, so counting goes on from the last advance.
        for (SupplyState* s : targets)
            s->panel.charge_mah = s->panel.energy_mwh = 0;
        return "";
    }
    // Differs from the empty text: the caller can still try the verb elsewhere.
    return std::nullopt;
}

}  // namespace tensimo::sim
