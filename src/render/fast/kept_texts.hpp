#pragma once

#include <cstdint>

#include "platform/canvas.hpp"
#include "render/fast/frame_caches.hpp"

namespace tensimo {

// Texts of a kept layer that come back the same: see kept_texts.cpp.

// Clears what the kept layer drew above row `below` last time, apart from the
// texts it may find again in their places, which stay until the layer is drawn.
void clear_all_but_texts(KeptLayer& kept, PixelBuffer& layer, int below);

// Whether the cached text `id` lies at `rect` already, left from last time;
// it then counts as drawn there.
bool take_left_text(KeptLayer* kept, std::uint64_t id, PixelRect rect);

// Clears the left texts that `rect` overlaps, before something is drawn there.
void clear_left_under(KeptLayer* kept, Canvas& canvas, PixelRect rect);

// Clears the left texts that were not drawn again; false when the layer has to
// be drawn afresh, as clearing one would erase something drawn over it.
bool clear_left_over(KeptLayer& kept, PixelBuffer& layer);

}  // namespace tensimo
