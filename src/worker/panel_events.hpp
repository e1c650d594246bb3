#pragma once

// Changes that remote panels follow through obs-websocket's vendor events:
// OutputChanged, RegulationChanged and ProtectionTripped, each once per change.
// The worker tells them from reading to reading; the module hands them to
// obs-websocket when it is loaded (a sink set at run time), else they go nowhere.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <obs.h>

#include "types/reading.hpp"

namespace tensimo {

struct PanelEvent {
    const char* type;
    const char* field;  // "outputOn" (a boolean), "regulation" or "protection" (a name)
    std::string value;
    // By the texts: the same literal may sit at two addresses in two files.
    bool operator==(const PanelEvent& other) const {
        return std::string_view(type) == other.type && std::string_view(field) == other.field &&
               value == other.value;
    }
};

// What was last told, so that each change is told once.
struct PanelEventWatch {
    std::optional<bool> output_on;
    Regulation regulation = Regulation::unknown;
    bool tripped = false;
};

// The events a reading brings; an invalid reading brings none and forgets nothing.
std::vector<PanelEvent> panel_events(PanelEventWatch& watch, const Reading& reading);

// Takes an event's type and its data (the input's name and the new state).
using PanelEventSink = void (*)(const char* type, obs_data_t* data);
inline std::atomic<PanelEventSink> panel_event_sink{nullptr};

// Hands the reading's events to the sink, with the source's name.
void emit_panel_events(const std::string& name, PanelEventWatch& watch, const Reading& reading);

}  // namespace tensimo
