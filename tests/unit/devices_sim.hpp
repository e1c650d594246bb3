#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "devices/poll.hpp"
#include "sim/simulator.hpp"

namespace tensimo::test {

// Settings of a directly connected source on the given line.
inline SourceSettings direct_settings(const std::string& model, const std::string& com) {
    SourceSettings s;
    s.enabled = true;
    s.mode = SourceMode::direct;
    s.transport = Transport::serial;
    s.model = model;
    s.com = com;
    s.show_setpoints = false;
    return s;
}

// A supply at 12 V / 2 A limit on an 8 Ω load with its output on: 12.00 V, 1.500 A.
inline sim::SimConfig loaded_supply(const std::string& model) {
    sim::SimConfig config;
    config.device.model = model;
    config.device.set_voltage = 12;
    config.device.set_current = 2;
    config.device.load_ohms = 8;
    config.device.output_on = true;
    return config;
}

template <typename Action>
std::string error_of(Action&& action) {
    try {
        action();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "(no error)";
}

inline Reading poll_once(Bus& bus, const SourceSettings& s) { return poll(bus, s, {}, {}); }

// Time of a transact on an open Bus, the fastest of many tries so that a busy machine
// cannot make a reply look longer than the wire made it. Trying stops early once
// one is quicker than `enough`.
inline Nanos fastest_transact(Bus& bus, const std::string& command, std::string& reply, Nanos enough = 0) {
    Nanos fastest = INT64_MAX;
    for (int attempt = 0; attempt < 40 && fastest >= enough; ++attempt) {
        const Nanos start = steady_now();
        reply = bus.transact(command);
        fastest = std::min(fastest, steady_now() - start);
    }
    return fastest;
}

inline constexpr const char* waiting_status = "Oczekiwanie na ponowne połączenie";

}  // namespace tensimo::test
