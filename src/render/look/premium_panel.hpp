#pragma once

#include <cstdint>

#include "platform/canvas.hpp"
#include "render/look/text.hpp"

namespace tensimo {

// A DarkPremium tile panel: rounded gradient panel, accent wash, three waves at
// the given phase (seconds) and a glowing border. bg and accent are 0xAARRGGBB;
// only the accent's red, green and blue are used; channel sets the wave timing.
void paint_premium_panel(Surface& surface, RectF rect, std::uint32_t bg, std::uint32_t accent, int channel,
                         double phase);

}  // namespace tensimo
