#pragma once

// What the supply's own front panel shows, drawn on the tiles and the status
// strip: each element only when its setting is on and the supply reported it,
// so the defaults draw exactly the frames drawn without them.

#include <cstdint>
#include <string>

#include "render/look/text.hpp"
#include "types/reading.hpp"
#include "types/settings.hpp"

namespace tensimo {

// The energy line takes a row of the power tile as the set-points take one of theirs.
bool has_energy_line(const SourceSettings& settings);
// The status strip is drawn while a trip is explained, whatever its setting.
bool shows_status_strip(const SourceSettings& settings, const Reading& reading);

// "CV" on the voltage tile and "CC" on the current tile, the one in force in the
// tile's accent colour and the other dimmed; nothing while regulation is unknown.
void draw_regulation_mark(Surface& surface, const SourceSettings& settings, const Reading& reading,
                          int channel, RectF tile, std::uint32_t accent);

// "12.5 mAh · 150 mWh" along the power tile's last row.
std::string energy_text(const SourceSettings& settings, const Reading& reading);
void draw_energy_line(Surface& surface, const SourceSettings& settings, const Reading& reading, int channel,
                      RectF tile);

// " · Input 24.00 V · 31 °C" for a supply that reports them, else empty.
std::string supply_details_text(const SourceSettings& settings, const Reading& reading);

// Drops what the look does not draw, so layers of sources that differ only there are shared.
void keep_drawn_panel(Reading& shown, const SourceSettings& look);

}  // namespace tensimo
