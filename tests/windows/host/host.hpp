#pragma once

// The Windows test host: the real libobs (obs.dll, cross-built from the host's own
// sources) started as OBS starts it, with the OpenGL renderer on a small canvas
// and audio, and tensimo.dll loaded through the host's module loader from an
// install layout (run-host-journeys.sh lays it out). The journeys see the module
// only as the host does: through its source type, settings, frames and hotkeys.
#include <cstdint>
#include <string>
#include <vector>

#include <obs.h>

namespace tensimo::host {

inline constexpr const char* source_kind = "tensimo_native";
inline constexpr std::uint32_t canvas_width = 640;
inline constexpr std::uint32_t canvas_height = 360;

struct Frame {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> bgra;  // rows of width * 4 bytes
    bool empty() const { return bgra.empty(); }
};

// Starts libobs, resets video and audio and loads the module; false with a
// reason printed when any step fails.
bool start_host();
// Shuts libobs down; returns libobs's count of allocations still held.
long stop_host();
// "OBS 30.2.3 (libobs under Wine)", for every report.
std::string host_version();
// Every line libobs logged so far, and whether one contains the text.
std::vector<std::string> log_lines();
bool logged(const std::string& text);
// How many of those lines contain the text.
int logged_count(const std::string& text);

// A source of the module's type on the canvas's scene (a new reference).
obs_source_t* create_source(const std::string& name, const std::string& settings_json);
// Hides or shows it on the scene, as the eye icon does.
void set_visible(obs_source_t* source, bool visible);
// Takes it off the scene and drops the reference.
void remove_source(obs_source_t* source);
// The frame the source holds now (empty while it has none), and the canvas's
// latest composited frame.
Frame source_frame(obs_source_t* source);
Frame canvas_frame();
// Waits until the source holds a frame that differs from the given one.
Frame next_different_frame(obs_source_t* source, const Frame& than);
// Writes a frame (width, height, then BGRA rows) into the run's frame folder.
void keep_frame(const Frame& frame, const std::string& name);
// The source's hotkey of this name, pressed as a remote panel presses it.
obs_hotkey_id source_hotkey(obs_source_t* source, const std::string& name);
void press_hotkey(obs_hotkey_id id);
// Threads of this process now.
std::size_t thread_count();
// libobs's count of live allocations.
long allocations();

}  // namespace tensimo::host
