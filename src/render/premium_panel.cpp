/*
 * Paints a rounded panel from back to front: gradient body, accent wash, three moving waves, then
 * the border. Only the waves depend on the phase, so with caches the body and wash come from one
 * kept picture and the border from another, and the waves are drawn between them in each frame.
 * Without caches the same helpers draw straight onto the canvas, so a change to a helper reaches
 * both paths, but a change to the order of steps must be made in both.
 */
#include "render/premium_panel.hpp"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "render/colors.hpp"
#include "render/frame_caches.hpp"

namespace tensimo {
namespace {

constexpr std::uint32_t panel_top_left_rgb = 0x1C2631;
// Side of the square that holds each corner's full circle, so the corner radius is 10.
constexpr float corner_box = 20;
constexpr int glow_margin = 4;  // half the 5-pixel glow, rounded up, plus anti-aliasing

// An accent effect's colour: the accent's RGB with factor × A div 255 as alpha.
std::uint32_t accent_at(std::uint32_t accent, std::uint32_t bg, std::uint32_t factor) {
    // Integer division rounds down: factor 72 on a background alpha of 200 gives 56. On an opaque
    // background the factor is the alpha itself.
    return with_alpha(accent, factor * alpha_of(bg) / 255);
}

// The arcs run clockwise from the left end of the top-left corner. The straight edges come from
// joining one arc to the next, so the order of the four matters, and close() adds the left edge.
Path panel_outline(RectF r) {
    Path path;
    path.arc({r.x, r.y, corner_box, corner_box}, 180, 90);
    path.arc({r.x + r.w - corner_box, r.y, corner_box, corner_box}, 270, 90);
    path.arc({r.x + r.w - corner_box, r.y + r.h - corner_box, corner_box, corner_box}, 0, 90);
    path.arc({r.x, r.y + r.h - corner_box, corner_box, corner_box}, 90, 90);
    path.close();
    return path;
}

void paint_body(Canvas& canvas, const Path& outline, RectF r, std::uint32_t bg) {
    canvas.fill_path(outline, Paint::diagonal(r, with_alpha(panel_top_left_rgb, alpha_of(bg)), bg));
}

// Fills the whole rectangle, corners included, so the caller must have clipped to the outline.
void paint_wash(Canvas& canvas, RectF r, std::uint32_t bg, std::uint32_t accent) {
    canvas.fill_rect(r, Paint::diagonal(r, accent_at(accent, bg, 72), accent_at(accent, bg, 5)));
}

void paint_waves(Canvas& canvas, RectF r, std::uint32_t bg, std::uint32_t accent, int channel, double phase) {
    // One full turn takes 10.5 units of phase on channel 0 and 11.9 on channel 2, and each channel
    // starts 1.8 radians further on, so neighbouring panels do not move in step.
    const double theta = phase * 2 * std::numbers::pi / (10.5 + 0.7 * channel) + 1.8 * channel;
    const float x = r.x, y = r.y, w = r.w, h = r.h;
    for (int k = 0; k < 3; ++k) {
        const float g = static_cast<float>(std::cos(0.8 * k + theta)) * h * 0.035f;
        const float y1 = (0.58f + 0.115f * static_cast<float>(k)) * h + y;
        const float hx = static_cast<float>(std::sin(0.55 * k + theta)) * w * 0.035f + x;
        // hx strays at most 3.5% of the width from the left edge, so the curve starts at least
        // 11.5% before the panel and ends at least 12.5% beyond it. Its ends therefore stay
        // outside the clip throughout the movement.
        const float i = hx - 0.15f * w, j = hx + 0.72f * w, l = hx + 1.16f * w;

        Path curve;
        curve.move_to({i, y1});
        curve.curve_to({hx + 0.18f * w, y1 - 0.3f * h + g}, {hx + 0.45f * w, y1 + 0.29f * h - g}, {j, y1});
        curve.curve_to({hx + 0.9f * w, y1 - 0.2f * h - g}, {hx + 1.05f * w, y1 - 0.23f * h + g}, {l, y1});

        // The fill reaches 2 pixels below the panel, which keeps its lower edge out of sight
        // behind the clip.
        Path body = curve;
        body.line_to({l, y + h + 2});
        body.line_to({i, y + h + 2});
        body.close();
        // The factors are 12, 16 and 20 from the top wave to the bottom one.
        canvas.fill_path(body, Paint::solid(accent_at(accent, bg, static_cast<std::uint32_t>(k + 3) * 4)));
        canvas.stroke_path(curve, 5, accent_at(accent, bg, 9));
        canvas.stroke_path(curve, 0.8f, accent_at(accent, bg, 43));
    }
}

void paint_border(Canvas& canvas, const Path& outline, std::uint32_t bg, std::uint32_t accent) {
    canvas.stroke_path(outline, 5, accent_at(accent, bg, 12));
    canvas.stroke_path(outline, 1, accent_at(accent, bg, 115));
}

// The parts that do not move are drawn once per rectangle and colours into
// buffers around the panel, at the panel's own sub-pixel position.
CachedPanel& static_layers(FrameCaches& caches, RectF r, std::uint32_t bg, std::uint32_t accent) {
    char key[96];
    // %a writes the floats exactly, so rectangles differing by a fraction of a pixel get separate
    // entries. Channel and phase are left out because nothing kept here depends on them.
    std::snprintf(key, sizeof key, "%a|%a|%a|%a|%08X|%08X", static_cast<double>(r.x),
                  static_cast<double>(r.y), static_cast<double>(r.w), static_cast<double>(r.h), bg, accent);
    auto [entry, inserted] = caches.panels.try_emplace(key);
    CachedPanel& panel = entry->second;
    // Stamped on a hit as well, so it names the last frame that asked for this panel.
    panel.used = caches.frame;
    if (!inserted)
        return panel;
    // For x = 10.5 and a width of 100, left is 6, the buffer is 109 pixels wide and the local x is
    // 4.5: whole pixels go into the position, the fraction stays in the drawing.
    const int left = static_cast<int>(std::floor(r.x)) - glow_margin;
    const int top = static_cast<int>(std::floor(r.y)) - glow_margin;
    const int width = static_cast<int>(std::ceil(r.x + r.w)) + glow_margin - left;
    const int height = static_cast<int>(std::ceil(r.y + r.h)) + glow_margin - top;
    const RectF local{r.x - static_cast<float>(left), r.y - static_cast<float>(top), r.w, r.h};
    const Path outline = panel_outline(local);
    for (CachedPixels* layer : {&panel.under, &panel.over}) {
        layer->pixels = PixelBuffer(width, height);
        layer->x = left;
        layer->y = top;
    }
    {
        Canvas canvas(panel.under.pixels);
        paint_body(canvas, outline, local, bg);
        canvas.push_clip(outline);
        paint_wash(canvas, local, bg, accent);
        canvas.pop_clip();
    }
    Canvas canvas(panel.over.pixels);
    paint_border(canvas, outline, bg, accent);
    return panel;
}

}  // namespace

void paint_premium_panel(Surface& surface, RectF rect, std::uint32_t bg, std::uint32_t accent, int channel,
                         double phase) {
    Canvas& canvas = surface.canvas;
    const Path outline = panel_outline(rect);
    if (!surface.caches) {
        paint_body(canvas, outline, rect, bg);
        canvas.push_clip(outline);
        paint_wash(canvas, rect, bg, accent);
        paint_waves(canvas, rect, bg, accent, channel, phase);
        // The clip must be gone before the border is drawn, since half of each stroke lies outside
        // the outline and would be cut off.
        canvas.pop_clip();
        paint_border(canvas, outline, bg, accent);
        return;
    }
    const CachedPanel& layers = static_layers(*surface.caches, rect, bg, accent);
    canvas.draw_pixels(layers.under.pixels, layers.under.x, layers.under.y);
    // The clip is needed for the waves alone, as the lower picture was clipped when it was made.
    canvas.push_clip(outline);
    paint_waves(canvas, rect, bg, accent, channel, phase);
    canvas.pop_clip();
    canvas.draw_pixels(layers.over.pixels, layers.over.x, layers.over.y);
}

}  // namespace tensimo
