#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "types/connection_modes.hpp"

namespace tensimo {

// Channel order of every per-channel array: voltage, current, power.
enum Channel { channel_voltage = 0, channel_current = 1, channel_power = 2 };
inline constexpr std::array<const char*, 3> channel_suffixes = {"v", "a", "w"};

struct FontSpec {
    std::string face = "Segoe UI";
    int size = 40;
    // The default of 1 is therefore bold without italic.
    int flags = 1;  // bit 0 bold, bit 1 italic
};

// Typed, clamped settings of one source. Colours are host integers 0xAABBGGRR.
struct SourceSettings {
    bool enabled = false;
    std::string language = "pl";
    bool premium_skin = true;
    bool animated_waves = true;
    int animation_fps = 15;
    bool control_enabled = false;
    std::string layout = "combined";
    std::string follow_source;
    bool watermark = true;
    bool save_readings = false;
    SourceMode mode = SourceMode::direct;
    std::string model = "KA3005PS";
    Transport transport = Transport::serial;
    std::string com;
    std::string ip = "192.168.1.100";
    int port = 18190;
    int slave = 1;
    int baud = 115200;
    int interval = 100;
    // The tiles, status line and graph show the source as it was this long ago (a
    // camera's picture runs late); everything else uses the newest reading.
    int display_delay_ms = 0;
    int seconds = 60;
    bool graph = true;
    bool line_v = true;
    bool line_a = true;
    bool units = true;
    std::array<bool, 3> show = {true, true, true};
    bool inherit = false;
    bool show_setpoints = false;
    bool show_status = false;
    bool show_regulation = false;
    bool show_energy = false;
    bool show_supply_details = false;
    bool energy_from_recording = false;
    int plot_opacity = 100;
    std::array<int, 3> decimals = {3, 3, 2};
    // Red sits in the lowest byte: 0xFF7B77ED is opaque with red ED, green 77 and blue 7B.
    std::array<std::uint32_t, 3> colors = {0xFF7B77EDu, 0xFF9BD874u, 0xFFFFB86Eu};
    std::uint32_t background = 0xEE201810u;
    std::array<FontSpec, 3> fonts = {};
};

}  // namespace tensimo
