#pragma once

#include <cstdint>
#include <string_view>

#include "platform/canvas.hpp"

namespace tensimo {

struct FrameCaches;
struct KeptLayer;

// Where a frame is drawn, and the caches of the render thread when it has them.
// Without caches every element is drawn from scratch. With a kept layer, the
// canvas holds the layer's previous picture and only what changed is drawn anew.
struct Surface {
    Canvas& canvas;
    FrameCaches* caches = nullptr;
    KeptLayer* kept = nullptr;
};

// Who draws the elements of a frame. The reference painter is the drawing
// library (cairo) alone, every element from scratch: its picture is the one
// that counts. The fast painter is the render thread's: cached elements and
// the hand-written rasterisers, held to the reference's picture by
// RenderPixels.FastPathMatchesPlainDrawing.
enum class Painter { reference, fast };

// The fast painter draws with the render thread's caches, so whoever has them has it.
inline Painter painter_of(const FrameCaches* caches) { return caches ? Painter::fast : Painter::reference; }
inline Painter painter_of(const Surface& surface) { return painter_of(surface.caches); }

inline constexpr int style_bold = 1;
inline constexpr int style_italic = 2;
inline constexpr float smallest_text_size = 10;

// The size a text is drawn at: shrunk towards the box width, never below 10 px,
// and never changed when it already fits or is 10 px or smaller.
float fitted_text_size(float size, float natural_width, float box_width);

// The size a text is drawn at in a box this wide: the rule above, then measured
// again. Glyph widths do not scale in proportion to the size (hinting rounds
// them), so the scaled size can still come out a pixel too wide, and the line
// would lose its last characters, a value's unit, to the ellipsis; while it is
// still too wide it is brought down further, never below 10 px.
float size_in_box(Surface& surface, FontChoice font, std::string_view text, float box_width);

// One line of text in the box, shrunk to fit and cut with an ellipsis when still
// too wide. A face that is not installed falls back to "Segoe UI". Failures draw nothing.
void draw_text(Surface& surface, std::string_view text, std::string_view face, float size, int style,
               std::uint32_t color, RectF box);

}  // namespace tensimo
