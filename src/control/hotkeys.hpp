#pragma once

#include <array>
#include <string>

#include <obs.h>

#include "types/control_inbox.hpp"
#include "types/display_board.hpp"
#include "types/messages.hpp"

namespace tensimo {

// The host's ids of a source's seven hotkeys; invalid until registered.
struct SourceHotkeys {
    obs_hotkey_id toggle = OBS_INVALID_HOTKEY_ID;
    std::array<obs_hotkey_id, 6> presets = {OBS_INVALID_HOTKEY_ID, OBS_INVALID_HOTKEY_ID,
                                            OBS_INVALID_HOTKEY_ID, OBS_INVALID_HOTKEY_ID,
                                            OBS_INVALID_HOTKEY_ID, OBS_INVALID_HOTKEY_ID};
};

inline constexpr const char* toggle_hotkey_name = "tensimo.output.toggle";

std::string preset_hotkey_name(int preset);
std::string toggle_hotkey_description(const std::string& language);
std::string preset_hotkey_description(const std::string& language, int preset);

// Sets the seven hotkey descriptions in the given language.
void describe_hotkeys(const SourceHotkeys& hotkeys, const std::string& language);

// Host hotkey thread: every press and release of START/STOP (preset -1) or a preset key.
void on_control_hotkey(DisplayBoard& board, ControlInbox& inbox, bool pressed, int preset);

// "bind_presets" button: binds Ctrl+Alt+1..6 unless taken; true when the sheet must refresh.
bool bind_preset_keys(DisplayBoard& board, ControlInbox& inbox, const SourceHotkeys& hotkeys);

}  // namespace tensimo
