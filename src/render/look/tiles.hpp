#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/canvas.hpp"
#include "render/look/text.hpp"
#include "types/reading.hpp"
#include "types/settings.hpp"

namespace tensimo {

inline constexpr std::uint32_t stale_value_color = 0xFF99A6B4;

// A number with d decimals (0..4) and its unit; current and power switch to
// milli-units below 1 when automatic, keeping the step of d decimals (0.600 A is
// 600 mA, 0.6005 A with four decimals 600.5 mA). Not finite gives "— unit".
std::string format_value(double x, int decimals, std::string_view unit, bool automatic);

// Whether current and power may switch to milli-units in this frame.
bool automatic_units(const SourceSettings& settings, const Reading& reading);

// The value text of channel 0..2 (voltage, current, power); a dash when not fresh.
std::string tile_value_text(const SourceSettings& settings, const Reading& reading, int channel);

// "Setpoint: …" for voltage, "Limit: …" for current, translated; empty otherwise.
std::string setpoint_text(const SourceSettings& settings, const Reading& reading, int channel);

// Caption, value and setpoint line of one tile.
void draw_tile_texts(Surface& surface, const SourceSettings& settings, const Reading& reading, int channel,
                     RectF tile, int value_box, std::uint32_t value_color);

}  // namespace tensimo
