#include "source/settings_reader.hpp"

#include <algorithm>
#include <cmath>

#include <obs-data.h>

#include "i18n/translate.hpp"
#include "platform/com_ports.hpp"

namespace tensimo {
namespace {

const SourceSettings defaults{};

// Builds a per-channel key from the prefix and the channel's suffix. The index is not checked; the
// loops here pass 0 to 2.
std::string key(const char* prefix, std::size_t channel) {
    return std::string(prefix) + channel_suffixes[channel];
}

// Clamped at the host's full 64 bits: cut to 32 first, 4294967346 would become 50.
int read_int(obs_data_t* settings, const char* name, int low, int high) {
    const long long value = obs_data_get_int(settings, name);
    return static_cast<int>(std::clamp<long long>(value, low, high));
}

// Keeps the low 32 bits, so a colour stored as a negative number still reads correctly: -1 gives
// 0xFFFFFFFF.
std::uint32_t read_color(obs_data_t* settings, const char* name) {
    return static_cast<std::uint32_t>(obs_data_get_int(settings, name) & 0xFFFFFFFFll);
}

// A std::string must not be built from a null pointer, so null becomes an empty string.
std::string read_string(obs_data_t* settings, const char* name) {
    const char* text = obs_data_get_string(settings, name);
    return text ? text : "";
}

// A font object from a hand-edited collection may be empty or lack a size; a size
// that is missing, not a number or below one makes the whole font unusable.
bool has_usable_size(obs_data_t* font) {
    obs_data_item_t* item = obs_data_item_byname(font, "size");
    bool usable = false;
    if (item && obs_data_item_gettype(item) == OBS_DATA_NUMBER) {
        if (obs_data_item_numtype(item) == OBS_DATA_NUM_INT) {
            usable = obs_data_item_get_int(item) > 0;
        } else {
            const double size = obs_data_item_get_double(item);
            usable = std::isfinite(size) && size >= 1;
        }
    }
    obs_data_item_release(&item);
    return usable;
}

FontSpec read_font(obs_data_t* settings, std::size_t channel) {
    FontSpec spec = defaults.fonts[channel];
    obs_data_t* font = obs_data_get_obj(settings, key("font_", channel).c_str());
    if (font && has_usable_size(font)) {
        spec.face = read_string(font, "face");
        spec.size = read_int(font, "size", 10, 160);
        spec.flags = static_cast<int>(obs_data_get_int(font, "flags"));  // only its low bits count
    }
    obs_data_release(font);
    return spec;
}

// Changes a stored interval of 200 to 100 and leaves other values alone. The flag makes this
// happen at most once per settings object.
void migrate_interval_once(obs_data_t* settings) {
    if (obs_data_get_bool(settings, "latency_migrated"))
        return;
    // Older versions defaulted to 200 ms, which made the tiles lag behind the supply.
    if (obs_data_get_int(settings, "interval") == 200)
        obs_data_set_int(settings, "interval", 100);
    // Set even when the interval was not 200, so that a user who picks 200 later keeps it.
    obs_data_set_bool(settings, "latency_migrated", true);
}

// "tiles" only turns the graph off and leaves the channel switches as the user set them; "graph"
// hides all three channels and the setpoints and forces the graph on. With any other layout the
// separate switches stand as read.
void apply_layout_rule(SourceSettings& s) {
    if (s.layout == "tiles") {
        s.graph = false;
    } else if (s.layout == "graph") {
        s.show = {false, false, false};
        s.show_setpoints = false;
        s.graph = true;
    }
}

// libobs (29 to 32 at least) takes no reference to a default object set on an item
// that exists without a user value, so a second install of the defaults on one
// settings object (as the host does when it loads a source from a saved live object)
// would leave the item pointing at freed memory. Such an item already holds the
// default installed before, so it is left as it is; an item with a user value, or
// none at all, takes the default on the paths where libobs counts the reference.
void set_default_object(obs_data_t* settings, const char* name, obs_data_t* value) {
    if (obs_data_item_t* item = obs_data_item_byname(settings, name)) {
        obs_data_item_release(&item);
        if (!obs_data_has_user_value(settings, name))
            return;
    }
    obs_data_set_default_obj(settings, name, value);
}

}  // namespace

void get_defaults(obs_data_t* settings) {
    const SourceSettings& d = defaults;
    obs_data_set_default_bool(settings, "enabled", d.enabled);
    obs_data_set_default_string(settings, "language", "auto");
    obs_data_set_default_string(settings, "skin", "DarkPremium");
    obs_data_set_default_bool(settings, "animated_waves", d.animated_waves);
    obs_data_set_default_int(settings, "animation_fps", d.animation_fps);
    obs_data_set_default_bool(settings, "control_enabled", d.control_enabled);
    obs_data_set_default_string(settings, "layout", d.layout.c_str());
    obs_data_set_default_string(settings, "follow_source", d.follow_source.c_str());
    obs_data_set_default_bool(settings, "watermark", d.watermark);
    obs_data_set_default_bool(settings, "save_readings", d.save_readings);
    obs_data_set_default_string(settings, "mode", setting_text(d.mode));
    obs_data_set_default_string(settings, "model", d.model.c_str());
    obs_data_set_default_string(settings, "transport", setting_text(d.transport));
    obs_data_set_default_string(settings, "com", d.com.c_str());
    obs_data_set_default_string(settings, "ip", d.ip.c_str());
    obs_data_set_default_int(settings, "port", d.port);
    obs_data_set_default_int(settings, "slave", d.slave);
    obs_data_set_default_int(settings, "baud", d.baud);
    obs_data_set_default_int(settings, "interval", d.interval);
    obs_data_set_default_int(settings, "display_delay_ms", d.display_delay_ms);
    obs_data_set_default_int(settings, "seconds", d.seconds);
    obs_data_set_default_bool(settings, "graph", d.graph);
    obs_data_set_default_bool(settings, "line_v", d.line_v);
    obs_data_set_default_bool(settings, "line_a", d.line_a);
    obs_data_set_default_bool(settings, "units", d.units);
    obs_data_set_default_bool(settings, "inherit", d.inherit);
    obs_data_set_default_bool(settings, "show_setpoints", d.show_setpoints);
    obs_data_set_default_bool(settings, "show_status", d.show_status);
    obs_data_set_default_bool(settings, "show_regulation", d.show_regulation);
    obs_data_set_default_bool(settings, "show_energy", d.show_energy);
    obs_data_set_default_bool(settings, "show_supply_details", d.show_supply_details);
    obs_data_set_default_bool(settings, "energy_from_recording", d.energy_from_recording);
    obs_data_set_default_int(settings, "plot_opacity", d.plot_opacity);
    obs_data_set_default_int(settings, "background", d.background);
    for (std::size_t c = 0; c < 3; ++c) {
        obs_data_set_default_bool(settings, key("show_", c).c_str(), d.show[c]);
        obs_data_set_default_int(settings, key("dp_", c).c_str(), d.decimals[c]);
        obs_data_set_default_int(settings, key("color_", c).c_str(), d.colors[c]);
        obs_data_t* font = obs_data_create();
        obs_data_set_string(font, "face", d.fonts[c].face.c_str());
        obs_data_set_int(font, "size", d.fonts[c].size);
        obs_data_set_int(font, "flags", d.fonts[c].flags);
        set_default_object(settings, key("font_", c).c_str(), font);
        obs_data_release(font);
    }
}

SourceSettings read_settings(obs_data_t* settings) {
    SourceSettings s;
    s.enabled = obs_data_get_bool(settings, "enabled");
    s.language = resolve_language(read_string(settings, "language"));
    s.mode = parse_source_mode(read_string(settings, "mode"));
    s.transport = parse_transport(read_string(settings, "transport"));
    s.model = read_string(settings, "model");
    // A caption of the COM list that the host kept as the text names its port.
    s.com = com_port_value(read_string(settings, "com"));
    s.ip = read_string(settings, "ip");
    s.port = read_int(settings, "port", 1, 65535);
    s.slave = read_int(settings, "slave", 1, 247);
    s.baud = read_int(settings, "baud", 1200, 115200);
    migrate_interval_once(settings);
    s.interval = read_int(settings, "interval", 50, 2000);
    s.display_delay_ms = read_int(settings, "display_delay_ms", 0, 2000);
    s.seconds = read_int(settings, "seconds", 10, 300);
    s.graph = obs_data_get_bool(settings, "graph");
    s.line_v = obs_data_get_bool(settings, "line_v");
    s.line_a = obs_data_get_bool(settings, "line_a");
    s.units = obs_data_get_bool(settings, "units");
    s.inherit = obs_data_get_bool(settings, "inherit");
    s.show_setpoints = obs_data_get_bool(settings, "show_setpoints");
    s.show_status = obs_data_get_bool(settings, "show_status");
    s.show_regulation = obs_data_get_bool(settings, "show_regulation");
    s.show_energy = obs_data_get_bool(settings, "show_energy");
    s.show_supply_details = obs_data_get_bool(settings, "show_supply_details");
    s.energy_from_recording = obs_data_get_bool(settings, "energy_from_recording");
    s.premium_skin = read_string(settings, "skin") != "Classic";
    s.animated_waves = obs_data_get_bool(settings, "animated_waves");
    s.animation_fps = read_int(settings, "animation_fps", 10, 20);
    s.control_enabled = obs_data_get_bool(settings, "control_enabled");
    s.follow_source = read_string(settings, "follow_source");
    s.layout = read_string(settings, "layout");
    s.watermark = obs_data_get_bool(settings, "watermark");
    s.save_readings = obs_data_get_bool(settings, "save_readings");
    s.plot_opacity = read_int(settings, "plot_opacity", 0, 100);
    s.background = read_color(settings, "background");
    for (std::size_t c = 0; c < 3; ++c) {
        s.show[c] = obs_data_get_bool(settings, key("show_", c).c_str());
        s.decimals[c] = read_int(settings, key("dp_", c).c_str(), 0, 4);
        s.colors[c] = read_color(settings, key("color_", c).c_str());
        s.fonts[c] = read_font(settings, c);
    }
    apply_layout_rule(s);
    return s;
}

}  // namespace tensimo
