#include "properties/property_sheet.hpp"

#include "control/hotkeys.hpp"
#include "source/source.hpp"

namespace tensimo {
namespace {

bool read_ip_clicked(obs_properties_t*, obs_property_t*, void* data) {
    if (data)
        static_cast<Source*>(data)->request_read_ip();
    return false;
}

bool bind_presets_clicked(obs_properties_t*, obs_property_t*, void* data) {
    return data ? bind_preset_keys(*static_cast<Source*>(data)) : false;
}

}  // namespace

obs_properties_t* get_properties(void* data) {
    obs_properties_t* props = obs_properties_create();
    obs_properties_set_param(props, data, nullptr);
    obs_properties_add_bool(props, "enabled", "Włącz odbiór pomiarów");
    obs_properties_add_button(props, "read_ip", "Odczytaj IP przez COM (KWR102)", read_ip_clicked);
    obs_properties_add_button(props, "bind_presets", "Przypisz Ctrl+Alt+1…6 do szybkich nastaw",
                              bind_presets_clicked);
    return props;
}

}  // namespace tensimo
