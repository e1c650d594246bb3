#pragma once

#include "platform/canvas.hpp"

namespace tensimo {

// Blends a premultiplied foreground over a premultiplied background of the same
// size, source-over, in place: transparent foreground pixels leave the background
// as it was, opaque ones replace it. Rows from first_empty_row on are known to be
// transparent in the background and are copied from the foreground instead.
void overlay_layer(PixelBuffer& background, const PixelBuffer& foreground, int first_empty_row);
inline void overlay_layer(PixelBuffer& background, const PixelBuffer& foreground) {
    overlay_layer(background, foreground, background.height);
}

// Turns premultiplied pixels into straight alpha, in place.
void to_straight_alpha(PixelBuffer& pixels);

}  // namespace tensimo
