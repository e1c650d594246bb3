#pragma once

#include <string>

namespace tensimo {

class Source;

inline constexpr const char* toggle_hotkey_name = "tensimo.output.toggle";
inline constexpr const char* toggle_hotkey_text = "Zasilacz — START / STOP";

std::string preset_hotkey_name(int preset);
std::string toggle_hotkey_description(const std::string& language);
std::string preset_hotkey_description(const std::string& language, int preset);

// Sets the seven hotkey descriptions in the given language.
void describe_hotkeys(Source& source, const std::string& language);

// Host hotkey thread: every press and release of START/STOP (preset -1) or a preset key.
void on_control_hotkey(Source& source, bool pressed, int preset);

// "bind_presets" button: binds Ctrl+Alt+1..6 unless taken; true when the sheet must refresh.
bool bind_preset_keys(Source& source);

}  // namespace tensimo
