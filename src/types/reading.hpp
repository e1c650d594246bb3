#pragma once

#include <array>
#include <optional>
#include <string>

#include "types/front_panel.hpp"
#include "types/history_samples.hpp"
#include "types/status.hpp"
#include "types/supply_identity.hpp"
#include "types/time.hpp"

namespace tensimo {

inline constexpr Nanos stale_after = 2'999'999'999;  // a reading older than this is stale

// One measurement with everything needed to draw it.
struct Reading {
    bool valid = false;
    double voltage = 0;
    double current = 0;
    std::optional<double> set_voltage;
    std::optional<double> set_current;
    bool auto_units = false;
    Nanos sampled_at = steady_now();
    Status status;
    std::array<std::string, 3> value_texts;
    std::array<std::string, 3> color_codes;
    std::string control_session;
    bool demo = false;
    bool output_known = false;
    bool output_on = false;
    // The status is a message held for the user and is shown as it is, fresh or not.
    bool status_held = false;
    FrontPanel panel;
    // What the supply says it is, when it said so.
    std::optional<SupplyIdentity> identity;

    // Doubles compare numerically, so a NaN makes two readings unequal.
    bool operator==(const Reading&) const = default;
};

// A protection of the supply switched its output off, and it is still off.
inline bool protection_tripped(const Reading& r) {
    return r.valid && r.output_known && !r.output_on && is_trip(r.panel.protection);
}

inline bool is_fresh(const Reading& r, Nanos now) { return r.valid && now - r.sampled_at <= stale_after; }
// A measurement that was good but has grown too old to show as current.
inline bool is_stale(const Reading& r, Nanos now) { return r.valid && now - r.sampled_at > stale_after; }

// The graph series: recorded while the output is on, frozen while it is off.
// Copies share the samples (see history_samples.hpp).
struct History {
    static constexpr std::size_t max_samples = 6000;
    static constexpr Nanos max_span = 300'000'000'000;

    HistorySamples samples;
    Nanos started_at = 0;
    bool recording = false;

    void append(const Reading& r);
};

}  // namespace tensimo
