/*
 * Names and describes the hotkeys, turns presses into control requests and binds the preset keys
 * on demand. A press goes through on_control_hotkey to accept_control_request, with the preset
 * number passed along unchanged. Binding first searches the bindings known to OBS for a clash,
 * then loads all six combinations or none, and leaves the outcome in the inbox as preset_info.
 */
#include "control/hotkeys.hpp"

#include <obs.h>

#include "control/control_request.hpp"
#include "i18n/translate.hpp"
#include "types/quick_presets.hpp"
#include "types/messages.hpp"

namespace tensimo {
namespace {

constexpr std::uint32_t ctrl_alt = INTERACT_CONTROL_KEY | INTERACT_ALT_KEY;  // 12

obs_key_t preset_key(int preset) {
    // Presets count from 0 and keys from 1: preset 0 gives OBS_KEY_1, preset 5 gives OBS_KEY_6.
    return obs_key_from_name(("OBS_KEY_" + std::to_string(preset + 1)).c_str());
}

struct ConflictSearch {
    std::array<obs_hotkey_id, 6> own_presets;
    bool conflict = false;
};

// OBS calls this for each binding; returning true keeps the enumeration going, so a conflict is
// remembered in the search rather than ending it.
bool check_binding_conflict(void* data, size_t, obs_hotkey_binding_t* binding) {
    auto& search = *static_cast<ConflictSearch*>(data);
    const obs_hotkey_id id = obs_hotkey_binding_get_hotkey_id(binding);
    // The source's own preset hotkeys are no conflict, so binding again after a success works.
    for (obs_hotkey_id own : search.own_presets)
        if (id == own)
            return true;
    const obs_key_combination_t combination = obs_hotkey_binding_get_key_combination(binding);
    // The modifiers must match exactly: Ctrl+Alt+Shift+1 does not count as taken.
    if (combination.modifiers != ctrl_alt)
        return true;
    for (int preset = 0; preset < 6; ++preset)
        if (combination.key == preset_key(preset))
            search.conflict = true;
    return true;
}

}  // namespace

std::string preset_hotkey_name(int preset) { return "tensimo.preset." + std::to_string(preset + 1); }

std::string toggle_hotkey_description(const std::string& language) {
    return translate(language, messages::toggle_hotkey);
}

std::string preset_hotkey_description(const std::string& language, int preset) {
    return translate(language, messages::preset) + " " + std::to_string(preset + 1) + " — " +
           quick_presets[static_cast<std::size_t>(preset)].label;
}

void describe_hotkeys(const SourceHotkeys& hotkeys, const std::string& language) {
    if (hotkeys.toggle != OBS_INVALID_HOTKEY_ID)
        obs_hotkey_set_description(hotkeys.toggle, toggle_hotkey_description(language).c_str());
    for (int preset = 0; preset < 6; ++preset) {
        const obs_hotkey_id id = hotkeys.presets[static_cast<std::size_t>(preset)];
        if (id != OBS_INVALID_HOTKEY_ID)
            obs_hotkey_set_description(id, preset_hotkey_description(language, preset).c_str());
    }
}

void on_control_hotkey(DisplayBoard& board, ControlInbox& inbox, bool pressed, int preset) {
    // The host reports a held key once and its release once; remote panels send the
    // press alone. So every press is a press of its own, and a release does nothing.
    if (!pressed || board.stop)
        return;
    accept_control_request(board, inbox, preset);
}

bool bind_preset_keys(DisplayBoard& board, ControlInbox& inbox, const SourceHotkeys& hotkeys) {
    {
        // Held only while the settings are read, so the mutex is free during the calls into OBS;
        // it is taken again below to store the result.
        std::lock_guard lock(board.mutex);
        if (!board.settings.follow_source.empty())
            return false;
    }
    ConflictSearch search{hotkeys.presets};
    obs_enum_hotkey_bindings(check_binding_conflict, &search);
    if (!search.conflict) {
        for (int preset = 0; preset < 6; ++preset) {
            obs_key_combination_t combination{ctrl_alt, preset_key(preset)};
            // Loading replaces the bindings this hotkey had before.
            obs_hotkey_load_bindings(hotkeys.presets[static_cast<std::size_t>(preset)], &combination, 1);
        }
    }
    std::lock_guard lock(board.mutex);
    inbox.preset_info = search.conflict ? messages::preset_keys_taken : messages::preset_keys_bound;
    return true;
}

}  // namespace tensimo
