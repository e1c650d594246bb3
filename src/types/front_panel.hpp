#pragma once

#include <cstdint>
#include <optional>

namespace tensimo {

// Whether the supply holds its voltage or limits its current; unknown where the
// supply does not tell.
enum class Regulation : std::uint8_t { unknown, cv, cc };

// The protection state a supply reports. `not_reported`: the supply tells nothing
// of it; `unknown_kind`: the output was switched off by a protection whose kind
// the supply does not say reliably.
enum class Protection : std::uint8_t { not_reported, none, ovp, ocp, unknown_kind };

inline bool is_trip(Protection p) {
    return p == Protection::ovp || p == Protection::ocp || p == Protection::unknown_kind;
}

// What the supply's own front panel shows beside the measurements: each field is
// empty where the supply does not report it. The charge and energy are counted
// since the user's last reset.
struct FrontPanel {
    Regulation regulation = Regulation::unknown;
    Protection protection = Protection::not_reported;
    std::optional<double> temperature_c;
    std::optional<double> input_voltage_v;
    std::optional<double> charge_ah;
    std::optional<double> energy_wh;

    bool operator==(const FrontPanel&) const = default;
};

// The names other tools read (the readings file, GetReading, events): "CV"/"CC",
// "none"/"OVP"/"OCP"/"protection"; empty where not reported.
const char* regulation_name(Regulation r);
const char* protection_name(Protection p);

}  // namespace tensimo
