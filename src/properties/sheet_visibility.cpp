#include "properties/sheet_visibility.hpp"

#include <string_view>

#include "types/connection_modes.hpp"
#include "types/supply_models.hpp"

namespace tensimo {
namespace {

// The view borrows the string owned by settings, so use it before that setting changes or settings
// is released.
std::string_view text(obs_data_t* settings, const char* key) {
    const char* value = obs_data_get_string(settings, key);
    return value ? value : "";
}

void set_visible(obs_properties_t* props, const char* name, bool visible) {
    // A name absent from this sheet is skipped.
    if (obs_property_t* property = obs_properties_get(props, name))
        obs_property_set_visible(property, visible);
}

void set_enabled(obs_properties_t* props, const char* name, bool enabled) {
    if (obs_property_t* property = obs_properties_get(props, name))
        obs_property_set_enabled(property, enabled);
}

}  // namespace

bool apply_visibility_rules(obs_properties_t* props, obs_property_t*, obs_data_t* settings) {
    if (!settings)
        return true;
    const SupplyModel& model = supply_model(text(settings, "model"));
    const bool following = !text(settings, "follow_source").empty();
    const bool direct = !following && parse_source_mode(text(settings, "mode")) == SourceMode::direct;
    const bool lan = parse_transport(text(settings, "transport")) == Transport::udp;
    const bool riden = model.family == SupplyFamily::riden;
    const bool lan_model = model.lan;
    const bool classic = text(settings, "skin") == "Classic";
    // The content decides what is drawn (the settings' layout rule): the graph switch
    // matters only beside tiles, the tile switches only beside or without a graph.
    const std::string_view layout = text(settings, "layout");
    const bool tiles_possible = layout != "graph";
    const bool graph_switch = tiles_possible && layout != "tiles";

    set_visible(props, "model", direct);
    // LAN is offered where the supply has it; a LAN choice saved for another model
    // stays in view, so the list holds the current choice and it can be undone.
    set_visible(props, "transport", direct && (lan_model || lan));
    set_visible(props, "com", direct && !lan);
    set_visible(props, "ip", direct && lan);
    set_visible(props, "port", direct && lan);
    set_visible(props, "slave", direct && riden);
    set_visible(props, "baud", direct && riden);
    set_visible(props, "read_ip", direct && !lan && lan_model);
    set_visible(props, "inherit", !direct);
    // A follower polls nothing and the app connection keeps its own pace.
    set_visible(props, "interval", direct);
    set_visible(props, "graph", graph_switch);
    for (const char* name : {"show_v", "show_a", "show_w", "show_setpoints"})
        set_visible(props, name, tiles_possible);
    for (const char* name : {"mode", "control_enabled", "bind_presets", "preset_info"})
        set_visible(props, name, !following);

    set_enabled(props, "animated_waves", !classic);
    set_enabled(props, "animation_fps", !classic && obs_data_get_bool(settings, "animated_waves"));
    return true;
}

}  // namespace tensimo
