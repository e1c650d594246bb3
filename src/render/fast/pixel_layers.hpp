#pragma once

#include <span>
#include <vector>

#include "platform/canvas.hpp"

namespace tensimo {

// Blends a premultiplied foreground over a premultiplied background of the same
// size, source-over, in place: transparent foreground pixels leave the background
// as it was, opaque ones replace it.
void overlay_layer(PixelBuffer& background, const PixelBuffer& foreground);

// The same where the foreground is known to be empty outside the rectangles:
// only their pixels are blended, once where they overlap. The foreground may
// hold fewer rows than the background; only rows both hold, from `first` to
// `rows`, are blended.
void overlay_layer_within(PixelBuffer& background, const PixelBuffer& foreground,
                          std::span<const PixelRect> rects, int rows, int first = 0);

// The picture of `height` rows of `width` pixels, rows `stride` pixels apart,
// kept as its distinct rows in the order they first appear; `kept` reuses its
// storage.
void keep_distinct_rows(const std::uint32_t* picture, int stride, int width, int height, DistinctRows& kept);

// Turns premultiplied pixels into straight alpha, in place.
void to_straight_alpha(PixelBuffer& pixels);

// Rows [first, last) of a premultiplied picture as straight alpha, all of them
// converted, into `straight`, which becomes that many rows tall.
void straight_alpha_rows(const PixelBuffer& premultiplied, int first, int last, PixelBuffer& straight);

// Rows [first, last) of a premultiplied picture as straight alpha into the same
// rows of `straight`, which has its size already: with `changed_rows` (one flag
// per row of the picture) only the rows flagged, else all of them.
void convert_rows(const PixelBuffer& premultiplied, int first, int last, PixelBuffer& straight,
                  const std::vector<char>* changed_rows);

// Rows [first, last) of a premultiplied picture as straight alpha in `straight`,
// which may be taller (its further rows are left alone).
// `previous` holds the premultiplied pixels that `straight` was last made from
// (both start out zero-filled), so only the pixels that changed are converted.
// With `changed_rows` (one flag per row), rows not flagged are known to be
// unchanged since `previous` took them and are passed over. True when any
// pixel of `straight` changed (or it was made anew).
bool update_straight_alpha(const PixelBuffer& premultiplied, int first, int last, PixelBuffer& previous,
                           PixelBuffer& straight, const std::vector<char>* changed_rows = nullptr);

}  // namespace tensimo
