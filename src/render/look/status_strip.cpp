/*
 * Draws the line of text below the tiles and picks between its forms: nothing, the demo notice
 * alone, a protection trip alone, or the full status. Both forms with a dot share the drawing code
 * at the end and differ only in their text.
 */
#include "render/look/status_strip.hpp"

#include <cmath>

#include "i18n/translate.hpp"
#include "render/look/front_panel_marks.hpp"
#include "render/fast/frame_caches.hpp"
#include "worker/publish.hpp"
#include "types/messages.hpp"
#include "worker/status_line.hpp"

namespace tensimo {
namespace {

constexpr std::uint32_t text_color = 0xFFC4D0DB;
constexpr std::uint32_t brand_color = 0xFF9CB3C4;
constexpr const char* face = "Segoe UI";
constexpr const char* demo_notice = messages::demo_notice;

}  // namespace

void draw_status_strip(Surface& surface, const SourceSettings& settings, const Reading& reading, int tile_h,
                       bool fresh) {
    const auto top = static_cast<float>(tile_h + 12);
    // A supply that switched its output off is explained even with the strip off.
    const bool trip_only = !settings.show_status && !reading.demo && shows_status_strip(settings, reading);
    if (!settings.show_status && !trip_only) {
        if (reading.demo)
            draw_text(surface, translate(settings.language, demo_notice), face, 12, 0, text_color,
                      {12, top, 820, 24});
        return;
    }
    const RectF dot{12, top + 7, 7, 7};
    surface.canvas.fill_ellipse(dot, fresh ? fresh_dot_color : stale_dot_color);
    // draw_text notes its own pixels, but the ellipse goes straight to the canvas, so its area is
    // noted here. The extra pixel per side covers smoothed edges: x from 12 to 19 is noted as 11
    // to 20.
    note_drawn(
        surface.kept,
        {static_cast<int>(std::floor(dot.x)) - 1, static_cast<int>(std::floor(dot.y)) - 1,
         static_cast<int>(std::ceil(dot.x + dot.w)) + 1, static_cast<int>(std::ceil(dot.y + dot.h)) + 1});
    std::string text;
    if (reading.demo)
        text = translate(settings.language, demo_notice) + " · ";
    // trip_only is false for demo readings, so this assignment never discards the notice put in
    // front above.
    if (trip_only)
        text = translate(settings.language, trip_text(reading.panel.protection));
    else
        text += status_text(settings, reading) + supply_details_text(settings, reading);
    draw_text(surface, text, face, 12, 0, text_color, {26, top, 820, 24});
    draw_text(surface, "Tensimo", face, 12, 0, brand_color, {864, top, 90, 24});
}

}  // namespace tensimo
