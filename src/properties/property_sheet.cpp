/*
 * Builds the settings sheet of a source and connects its callbacks. get_properties adds the groups
 * in the order they are shown, with untranslated captions, and then passes the finished sheet to
 * record_and_translate. A property's name is also the key under which OBS stores its setting, so
 * renaming one cuts it off from saved values. State of the source is copied out under board.mutex
 * in short locks, and the helpers that read it accept a null source.
 */
#include "properties/property_sheet.hpp"

#include <array>
#include <mutex>

#include "control/hotkeys.hpp"
#include "i18n/translate.hpp"
#include "properties/com_ports.hpp"
#include "properties/followable_sources.hpp"
#include "properties/property_translation.hpp"
#include "properties/sheet_visibility.hpp"
#include "source/source.hpp"
#include "types/connection_modes.hpp"
#include "types/quick_presets.hpp"
#include "types/settings.hpp"
#include "types/supply_models.hpp"
#include "types/messages.hpp"
#include "worker/host_entry.hpp"

namespace tensimo {
namespace {

// The caption is shown and goes through translation, while the value is what the setting stores.
// Captions can change freely, but a changed value no longer matches settings already saved.
struct Choice {
    const char* caption;
    const char* value;
};

// The languages' own names, in the order of the table's language codes.
constexpr std::array<const char*, std::size(language_codes)> language_names = {
    "Polski", "English", "Українська", "Tiếng Việt", "Français", "Español"};

constexpr Choice layout_choices[] = {{messages::layout_combined, "combined"},
                                     {messages::layout_tiles, "tiles"},
                                     {messages::layout_graph, "graph"}};
constexpr Choice skin_choices[] = {{"Dark Premium", "DarkPremium"}, {"Classic", "Classic"}};
// setting_text derives the stored text from the enum value, so the spelling is not repeated here.
constexpr Choice mode_choices[] = {{messages::mode_direct, setting_text(SourceMode::direct)},
                                   {messages::mode_bridge, setting_text(SourceMode::bridge)}};
constexpr Choice transport_choices[] = {{"COM / USB", setting_text(Transport::serial)},
                                        {"LAN / UDP — KWR102", setting_text(Transport::udp)}};
constexpr int riden_baud_rates[] = {9600, 19200, 38400, 57600, 115200};
// Per channel (voltage, current, power), the captions of its four properties, each
// a text of its own in the table.
struct ChannelCaptions {
    const char* show;
    const char* font;
    const char* decimals;
    const char* color;
};
// add_channels pairs row c with channel_suffixes[c], so the rows must keep the order of the
// suffixes and there must be one for each suffix.
constexpr ChannelCaptions channel_captions[] = {
    {messages::show_voltage, messages::font_voltage, messages::decimals_voltage, messages::color_voltage},
    {messages::show_current, messages::font_current, messages::decimals_current, messages::color_current},
    {messages::show_power, messages::font_power, messages::decimals_power, messages::color_power}};

bool read_ip_clicked(obs_properties_t*, obs_property_t*, void* data) {
    host_entry("read address", [&] {
        if (data)
            static_cast<Source*>(data)->request_read_ip();
    });
    // False tells OBS that the click changed nothing in the sheet that needs a refresh.
    return false;
}

// The result of bind_preset_keys goes back to OBS, which refreshes the sheet on true. The type's
// default sheet has no source, so nothing is bound there.
bool bind_presets_clicked(obs_properties_t*, obs_property_t*, void* data) {
    return host_entry_or("bind presets", false, [&] {
        if (!data)
            return false;
        auto& source = *static_cast<Source*>(data);
        return bind_preset_keys(source.board, source.inbox, source.hotkeys);
    });
}

// language_changed works from the records that record_and_translate attached to the sheet, so a
// change of language has an effect on the texts only after that step.
bool language_modified(obs_properties_t* props, obs_property_t* property, obs_data_t* settings) {
    return host_entry_or("language change", false,
                         [&] { return language_changed(props, property, settings); });
}

// One callback serves the properties that others depend on, such as layout, mode and transport.
// The changed property is passed along, and the result tells OBS whether to refresh the sheet.
bool visibility_modified(obs_properties_t* props, obs_property_t* property, obs_data_t* settings) {
    return host_entry_or("property change", false,
                         [&] { return apply_visibility_rules(props, property, settings); });
}

obs_property_t* add_string_list(obs_properties_t* props, const char* name, const char* caption,
                                obs_combo_type type = OBS_COMBO_TYPE_LIST) {
    return obs_properties_add_list(props, name, caption, type, OBS_COMBO_FORMAT_STRING);
}

// Taking the array by reference lets the compiler deduce its length, so tables of different sizes
// need no count that could drift from their contents.
template <std::size_t count>
void add_choices(obs_property_t* list, const Choice (&choices)[count]) {
    for (const Choice& choice : choices)
        obs_property_list_add_string(list, choice.caption, choice.value);
}

// Returns a copy, so the caller can use the id after the lock is gone. An empty id stands for the
// source's own connection, which is also the answer without a source.
std::string followed_source(Source* source) {
    if (!source)
        return {};
    std::lock_guard lock(source->board.mutex);
    return source->board.settings.follow_source;
}

// The type's default sheet has no board to read a language from, so "auto" is resolved instead.
std::string sheet_language(Source* source) {
    if (!source)
        return resolve_language("auto");
    std::lock_guard lock(source->board.mutex);
    return source->board.settings.language;
}

void add_general(obs_properties_t* props, Source* source) {
    obs_property_t* language = add_string_list(props, "language", messages::plugin_language);
    // Must stay the first item: keeps_caption lets item 0 of this list be translated and leaves
    // the languages' own names after it alone.
    obs_property_list_add_string(language, messages::language_automatic, "auto");
    // Index i pairs a name with its code: "English" at 1 is stored as language_codes[1].
    for (std::size_t i = 0; i < language_names.size(); ++i)
        obs_property_list_add_string(language, language_names[i], language_codes[i]);
    obs_property_set_modified_callback(language, language_modified);

    obs_properties_add_bool(props, "enabled", messages::enable_reception);
    obs_properties_add_bool(props, "save_readings", messages::save_readings);
    obs_property_t* layout = add_string_list(props, "layout", messages::source_content);
    add_choices(layout, layout_choices);
    obs_property_set_long_description(layout, messages::layout_hint);
    obs_property_set_modified_callback(layout, visibility_modified);

    obs_property_t* follow = add_string_list(props, "follow_source", messages::data_source);
    // Also has to be first, as item 0 is the one entry of ours that keeps_caption expects at a
    // fixed place among the source names.
    obs_property_list_add_string(follow, messages::own_connection, "");
    // followed_source releases board.mutex before followable_sources takes the registry lock.
    // Holding it across that call would reverse the lock order kept there and could deadlock.
    const std::string chosen = followed_source(source);
    // An empty choice is the own connection listed above, so it counts as found from the start.
    bool chosen_listed = chosen.empty();
    for (const FollowableSource& other : followable_sources(source)) {
        obs_property_list_add_string(follow, other.name.c_str(), other.id.c_str());
        // Once true it stays true. With "b" chosen and just "a" and "c" offered it ends false, and
        // the entry below is added for "b".
        chosen_listed = chosen_listed || other.id == chosen;
    }
    // The host's list picks its first item, and writes it, when the stored choice is
    // missing; this entry keeps the choice, greyed out so it reads as not available.
    if (!chosen_listed)
        obs_property_list_item_disable(
            follow, obs_property_list_add_string(follow, unavailable_source_caption, chosen.c_str()), true);
    obs_property_set_modified_callback(follow, visibility_modified);
}

void add_control(obs_properties_t* props, Source* source) {
    obs_property_t* control = obs_properties_add_bool(props, "control_enabled", messages::allow_control);
    obs_property_set_long_description(control, messages::control_hint);
    obs_properties_add_button(props, "bind_presets", messages::bind_presets, bind_presets_clicked);
    // OBS copies the text, so the temporary string may end with this statement. The property
    // therefore holds a snapshot, and a later change of the source's note does not reach it by
    // itself.
    obs_properties_add_text(props, "preset_info", preset_info_text(source).c_str(), OBS_TEXT_INFO);
}

void add_appearance(obs_properties_t* props) {
    obs_property_t* skin = add_string_list(props, "skin", messages::skin);
    add_choices(skin, skin_choices);
    obs_property_set_modified_callback(skin, visibility_modified);
    obs_property_t* waves = obs_properties_add_bool(props, "animated_waves", messages::animated_waves);
    obs_property_set_modified_callback(waves, visibility_modified);
    // A minimum of 10, a maximum of 20 and a step of 5 offer 10, 15 and 20.
    obs_properties_add_int(props, "animation_fps", messages::animation_fps, 10, 20, 5);
}

void add_connection(obs_properties_t* props) {
    obs_property_t* mode = add_string_list(props, "mode", messages::connection_mode);
    add_choices(mode, mode_choices);
    obs_property_set_modified_callback(mode, visibility_modified);

    obs_property_t* model = add_string_list(props, "model", messages::model);
    for (const SupplyModel& supply : supply_models) {
        // The name serves as both caption and stored value, so renaming a model in the table also
        // changes what a saved setting has to match.
        const std::string name(supply.name);
        obs_property_list_add_string(model, name.c_str(), name.c_str());
    }
    obs_property_set_modified_callback(model, visibility_modified);

    obs_property_t* transport = add_string_list(props, "transport", messages::direct_connection);
    add_choices(transport, transport_choices);
    obs_property_set_modified_callback(transport, visibility_modified);

    // Editable, so a port that is not plugged in right now can still be typed. The host
    // stores an editable list's text, so each caption must be the port name itself.
    obs_property_t* com = add_string_list(props, "com", messages::com_port, OBS_COMBO_TYPE_EDITABLE);
    for (const std::string& port : available_com_ports())
        obs_property_list_add_string(com, port.c_str(), port.c_str());

    obs_properties_add_text(props, "ip", messages::ip_address, OBS_TEXT_DEFAULT);
    // Port 0 is left out because it cannot be the destination of a datagram.
    obs_properties_add_int(props, "port", messages::lan_port, 1, 65535, 1);
    // Modbus gives single devices the addresses 1 to 247, and 0 is its broadcast address.
    obs_properties_add_int(props, "slave", messages::modbus_address, 1, 247, 1);
    obs_property_t* baud = obs_properties_add_list(props, "baud", messages::riden_baud, OBS_COMBO_TYPE_LIST,
                                                   OBS_COMBO_FORMAT_INT);
    // The list has the integer format, so the setting stores the number 9600 while the caption
    // shows the text "9600".
    for (int rate : riden_baud_rates)
        obs_property_list_add_int(baud, std::to_string(rate).c_str(), rate);
    obs_properties_add_button(props, "read_ip", messages::read_ip_button, read_ip_clicked);
    obs_properties_add_int(props, "interval", messages::polling_interval, 50, 2000, 50);
    obs_properties_add_bool(props, "inherit", messages::inherit_presentation);
}

void add_display(obs_properties_t* props) {
    obs_properties_add_bool(props, "units", messages::automatic_units);
    obs_properties_add_bool(props, "show_setpoints", messages::show_setpoints);
    obs_properties_add_bool(props, "show_status", messages::show_status);
    obs_properties_add_bool(props, "graph", messages::show_graph);
    obs_properties_add_bool(props, "watermark", messages::watermark);
    obs_property_t* opacity =
        obs_properties_add_int_slider(props, "plot_opacity", messages::graph_opacity, 0, 100, 5);
    obs_property_set_long_description(opacity, messages::opacity_hint);
    obs_properties_add_bool(props, "line_v", messages::voltage_trace);
    obs_properties_add_bool(props, "line_a", messages::current_trace);
    obs_properties_add_int(props, "seconds", messages::graph_span, 10, 300, 10);
}

// Each channel's property names are a prefix joined to its suffix: a suffix "x" would give show_x,
// font_x, dp_x and color_x. A new suffix therefore brings new setting keys and needs its own row
// in channel_captions.
void add_channels(obs_properties_t* props) {
    for (std::size_t c = 0; c < channel_suffixes.size(); ++c) {
        const std::string letter = channel_suffixes[c];
        const ChannelCaptions& captions = channel_captions[c];
        obs_properties_add_bool(props, ("show_" + letter).c_str(), captions.show);
        obs_properties_add_font(props, ("font_" + letter).c_str(), captions.font);
        obs_property_t* decimals =
            obs_properties_add_int(props, ("dp_" + letter).c_str(), captions.decimals, 0, 4, 1);
        obs_property_set_long_description(decimals, messages::decimals_hint);
        obs_properties_add_color(props, ("color_" + letter).c_str(), captions.color);
    }
    // One background serves the whole source, hence its place after the loop. Unlike the channel
    // colours it carries an alpha value.
    obs_properties_add_color_alpha(props, "background", messages::background);
}

}  // namespace

// Numbers the presets from 1 and puts the separator before each one but the first, so labels A and
// B would give "1: A · 2: B." and a line break. The source's note follows on the next line, and
// without a source the text ends at the break.
std::string preset_info_text(Source* source) {
    std::string text;
    for (std::size_t i = 0; i < quick_presets.size(); ++i)
        text += (i ? " · " : "") + std::to_string(i + 1) + ": " + quick_presets[i].label;
    text += ".\n";
    if (source) {
        // The note lies in the inbox, but it is read under the board's mutex.
        std::lock_guard lock(source->board.mutex);
        text += source->inbox.preset_info;
    }
    return text;
}

// The groups must be complete before record_and_translate, which records what it finds at that
// moment: a property added later would keep its untranslated caption and miss language changes.
// The returned sheet belongs to OBS, which destroys it.
obs_properties_t* get_properties(void* data) {
    auto* source = static_cast<Source*>(data);
    const std::string language = sheet_language(source);
    obs_properties_t* props = obs_properties_create();
    add_general(props, source);
    add_control(props, source);
    add_appearance(props);
    add_connection(props);
    add_display(props);
    add_channels(props);
    record_and_translate(props, language);
    return props;
}

}  // namespace tensimo
