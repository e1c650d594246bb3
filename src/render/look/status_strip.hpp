#pragma once

#include "render/look/text.hpp"
#include "types/reading.hpp"
#include "types/settings.hpp"

namespace tensimo {

inline constexpr std::uint32_t fresh_dot_color = 0xFF74D89B;
inline constexpr std::uint32_t stale_dot_color = 0xFFE1A666;

// The strip under the tiles (freshness dot, status text, brand), or the demo
// notice alone when the strip is off but the data is simulated.
void draw_status_strip(Surface& surface, const SourceSettings& settings, const Reading& reading, int tile_h,
                       bool fresh);

}  // namespace tensimo
