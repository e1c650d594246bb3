/*
 * Turns the differences between a reading and what was last told into events, and passes them to
 * the sink as obs data. The watch carries the told state from one call to the next. It moves on
 * even when no sink is set, so a change seen then is not told later.
 */
#include "worker/panel_events.hpp"

namespace tensimo {

std::vector<PanelEvent> panel_events(PanelEventWatch& watch, const Reading& r) {
    std::vector<PanelEvent> events;
    if (!r.valid)
        return events;
    // The watch starts empty, so the first known state is told even when it is off.
    if (r.output_known && watch.output_on != r.output_on) {
        watch.output_on = r.output_on;
        events.push_back({"OutputChanged", "outputOn", r.output_on ? "true" : "false"});
    }
    const Regulation regulation = r.panel.regulation;
    // Unknown is not stored, so a regulation that comes back unchanged after it brings no second
    // event.
    if (regulation != Regulation::unknown && regulation != watch.regulation) {
        watch.regulation = regulation;
        events.push_back({"RegulationChanged", "regulation", regulation_name(regulation)});
    }
    const bool tripped = protection_tripped(r);
    if (tripped && !watch.tripped)
        events.push_back({"ProtectionTripped", "protection", protection_name(r.panel.protection)});
    // A trip is over only once the output is on again, not while it is unknown.
    if (tripped || (r.output_known && r.output_on))
        watch.tripped = tripped;
    return events;
}

void emit_panel_events(const std::string& name, PanelEventWatch& watch, const Reading& reading) {
    const std::vector<PanelEvent> events = panel_events(watch, reading);
    const PanelEventSink sink = panel_event_sink.load();
    if (events.empty() || !sink)
        return;
    for (const PanelEvent& event : events) {
        obs_data_t* data = obs_data_create();
        obs_data_set_string(data, "inputName", name.c_str());
        if (std::string_view(event.field) == "outputOn")
            obs_data_set_bool(data, event.field, event.value == "true");
        else
            obs_data_set_string(data, event.field, event.value.c_str());
        sink(event.type, data);
        obs_data_release(data);
    }
}

}  // namespace tensimo
