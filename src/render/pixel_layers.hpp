#pragma once

#include "platform/canvas.hpp"

namespace tensimo {

// Blends a premultiplied foreground over a premultiplied background of the same
// size, source-over, in place: transparent foreground pixels leave the background
// as it was, opaque ones replace it. Only the top `rows` rows are blended.
void overlay_layer(PixelBuffer& background, const PixelBuffer& foreground, int rows);
inline void overlay_layer(PixelBuffer& background, const PixelBuffer& foreground) {
    overlay_layer(background, foreground, background.height);
}

// Turns premultiplied pixels into straight alpha, in place.
void to_straight_alpha(PixelBuffer& pixels);

// Rows [first, last) of a premultiplied picture as straight alpha in `straight`.
// `previous` holds the premultiplied pixels that `straight` was last made from
// (both start out zero-filled), so only the pixels that changed are converted.
void update_straight_alpha(const PixelBuffer& premultiplied, int first, int last, PixelBuffer& previous,
                           PixelBuffer& straight);

}  // namespace tensimo
