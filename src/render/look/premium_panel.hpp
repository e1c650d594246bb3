#pragma once

#include <cstdint>

#include <limits>

#include "platform/canvas.hpp"
#include "render/fast/band_raster.hpp"
#include "render/look/text.hpp"

namespace tensimo {

// A DarkPremium tile panel: rounded gradient panel, accent wash, three waves at
// the given phase (seconds) and a glowing border. bg and accent are 0xAARRGGBB;
// only the accent's red, green and blue are used; channel sets the wave timing.
// With the fast painter, only the rows [rows.first, rows.last) are painted:
// over the panel as painted at another phase, once they hold the rows that
// premium_wave_rows tells for both phases, the rest is as it would be.
void paint_premium_panel(Surface& surface, RectF rect, std::uint32_t bg, std::uint32_t accent, int channel,
                         double phase,
                         RowRange rows = {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()});

// With the fast painter, the rows of the panel that its waves at `phase` come
// near; outside them the panel looks the same at every phase.
RowRange premium_wave_rows(Surface& surface, RectF rect, std::uint32_t bg, std::uint32_t accent, int channel,
                           double phase);

}  // namespace tensimo
