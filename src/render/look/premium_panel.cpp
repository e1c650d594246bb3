#include "render/look/premium_panel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "render/look/colors.hpp"
#include "render/fast/frame_caches.hpp"
#include "render/fast/pixels/pixel_blend.hpp"
#include "render/fast/shared_values.hpp"
#include "render/fast/wave_columns.hpp"

namespace tensimo {
namespace {

constexpr std::uint32_t panel_top_left_rgb = 0x1C2631;
constexpr float corner_box = 20;
constexpr int glow_margin = 4;  // half the 5-pixel glow, rounded up, plus anti-aliasing

// An accent effect's colour: the accent's RGB with factor × A div 255 as alpha.
std::uint32_t accent_at(std::uint32_t accent, std::uint32_t bg, std::uint32_t factor) {
    return with_alpha(accent, factor * alpha_of(bg) / 255);
}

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

void paint_wash(Canvas& canvas, RectF r, std::uint32_t bg, std::uint32_t accent) {
    canvas.fill_rect(r, Paint::diagonal(r, accent_at(accent, bg, 72), accent_at(accent, bg, 5)));
}

// One wave at the phase angle theta: its curve (two cubic Béziers from left to
// right) and its body, the curve closed down to just below the panel.
struct Wave {
    Path curve;
    Path body;
};

Wave wave_shape(RectF r, int k, double theta) {
    const float x = r.x, y = r.y, w = r.w, h = r.h;
    const float g = static_cast<float>(std::cos(0.8 * k + theta)) * h * 0.035f;
    const float y1 = (0.58f + 0.115f * static_cast<float>(k)) * h + y;
    const float hx = static_cast<float>(std::sin(0.55 * k + theta)) * w * 0.035f + x;
    const float i = hx - 0.15f * w, j = hx + 0.72f * w, l = hx + 1.16f * w;
    Wave wave;
    wave.curve.move_to({i, y1});
    wave.curve.curve_to({hx + 0.18f * w, y1 - 0.3f * h + g}, {hx + 0.45f * w, y1 + 0.29f * h - g}, {j, y1});
    wave.curve.curve_to({hx + 0.9f * w, y1 - 0.2f * h - g}, {hx + 1.05f * w, y1 - 0.23f * h + g}, {l, y1});
    wave.body = wave.curve;
    wave.body.line_to({l, y + h + 2});
    wave.body.line_to({i, y + h + 2});
    wave.body.close();
    return wave;
}

double wave_angle(int channel, double phase) {
    return phase * 2 * std::numbers::pi / (10.5 + 0.7 * channel) + 1.8 * channel;
}

std::uint32_t wave_fill(std::uint32_t accent, std::uint32_t bg, int k) {
    return accent_at(accent, bg, static_cast<std::uint32_t>(k + 3) * 4);
}

constexpr float glow_width = 5;
constexpr float line_width = 0.8f;
constexpr std::uint32_t glow_factor = 9;
constexpr std::uint32_t line_factor = 43;

void paint_waves(Canvas& canvas, RectF r, std::uint32_t bg, std::uint32_t accent, int channel, double phase) {
    const double theta = wave_angle(channel, phase);
    for (int k = 0; k < 3; ++k) {
        const Wave wave = wave_shape(r, k, theta);
        canvas.fill_path(wave.body, Paint::solid(wave_fill(accent, bg, k)));
        canvas.stroke_path(wave.curve, glow_width, accent_at(accent, bg, glow_factor));
        canvas.stroke_path(wave.curve, line_width, accent_at(accent, bg, line_factor));
    }
}

// The curve as a polyline fine enough to stay within a few hundredths of a pixel.
void flatten_curve(const Path& curve, std::vector<PointF>& points) {
    points.clear();
    PointF at{};
    for (const Path::Step& step : curve.steps) {
        if (step.kind == Path::Kind::move) {
            at = {step.v[0], step.v[1]};
            points.push_back(at);
            continue;
        }
        if (step.kind != Path::Kind::curve)
            continue;
        const PointF c1{step.v[0], step.v[1]}, c2{step.v[2], step.v[3]}, end{step.v[4], step.v[5]};
        const int parts = std::max(16, static_cast<int>((end.x - at.x) / 3));
        for (int n = 1; n <= parts; ++n) {
            const float t = static_cast<float>(n) / static_cast<float>(parts), u = 1 - t;
            const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
            points.push_back(
                {a * at.x + b * c1.x + c * c2.x + d * end.x, a * at.y + b * c1.y + c * c2.y + d * end.y});
        }
        at = end;
    }
}

// The render thread's waves: painted column by column onto the cached layer
// under them and cut to the panel's outline, instead of paths clipped by the
// drawing library.
void paint_wave_tracks(Surface& surface, const CachedPanel& panel, RectF r, int channel, double phase) {
    FrameCaches& caches = *surface.caches;
    const int left = panel.inside.x, right = panel.inside.x + panel.inside.width;
    const double theta = wave_angle(channel, phase);
    for (int k = 0; k < wave_count; ++k) {
        flatten_curve(wave_shape(r, k, theta).curve, caches.points);
        track_wave(caches.points, glow_width, line_width, left, right,
                   caches.wave_tracks[static_cast<std::size_t>(k)]);
    }
    paint_wave_columns(surface.canvas, panel.inside, panel.waves, caches.wave_tracks, caches.wave_scratch);
}

// Body, glow and line of each wave, in the order they are painted.
std::array<std::uint32_t, wave_layer_count> wave_colors(std::uint32_t bg, std::uint32_t accent) {
    std::array<std::uint32_t, wave_layer_count> colors{};
    for (std::size_t k = 0; k < wave_count; ++k) {
        colors[3 * k] = wave_fill(accent, bg, static_cast<int>(k));
        colors[3 * k + 1] = accent_at(accent, bg, glow_factor);
        colors[3 * k + 2] = accent_at(accent, bg, line_factor);
    }
    return colors;
}

void paint_border(Canvas& canvas, const Path& outline, std::uint32_t bg, std::uint32_t accent) {
    canvas.stroke_path(outline, 5, accent_at(accent, bg, 12));
    canvas.stroke_path(outline, 1, accent_at(accent, bg, 115));
}

// The stretches of each row that are not fully transparent.
std::vector<PixelRect> opaque_runs(const PixelBuffer& pixels) {
    std::vector<PixelRect> runs;
    for (int y = 0; y < pixels.height; ++y) {
        const std::uint8_t* row = pixels.bytes.data() + static_cast<std::size_t>(y) * pixels.stride();
        for (int x = 0; x < pixels.width;) {
            if (row[x * 4 + 3] == 0) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < pixels.width && row[x * 4 + 3] != 0)
                ++x;
            runs.push_back({from, y, x, y + 1});
        }
    }
    return runs;
}

// Lays the panel's top layer over the canvas through its runs, source-over as
// draw_pixels composites it, and leaves the transparent rest alone.
void draw_runs(Canvas& canvas, const CachedPixels& layer, const std::vector<PixelRect>& runs) {
    const PixelBuffer& image = layer.pixels;
    int x0 = layer.x, x1 = layer.x + image.width, y0 = layer.y, y1 = layer.y + image.height, stride = 0;
    std::uint32_t* pixels = canvas.direct_pixels(x0, x1, y0, y1, stride);
    if (!pixels)
        return;
    for (const PixelRect& run : runs) {
        const int y = run.top + layer.y;
        const int left = std::max(run.left + layer.x, x0), right = std::min(run.right + layer.x, x1);
        if (y < y0 || y >= y1 || left >= right)
            continue;
        const std::size_t from =
            static_cast<std::size_t>(run.top) * static_cast<std::size_t>(image.stride()) +
            static_cast<std::size_t>(left - layer.x) * 4;
        blend_pixels_over(
            reinterpret_cast<std::uint8_t*>(pixels + static_cast<std::ptrdiff_t>(y) * stride + left),
            image.bytes.data() + from, static_cast<std::size_t>(right - left));
    }
}

bool inked_at(const PixelBuffer& pixels, int x, int y) { return inked(pixel_row(pixels, y)[x]); }

// Columns [x0, x1) of rows [y0, y1) of a layer placed at (left, top); nothing when empty.
void keep_part(std::vector<CachedPixels>& parts, const PixelBuffer& layer, int left, int top, int x0, int x1,
               int y0, int y1) {
    if (x0 >= x1 || y0 >= y1)
        return;
    CachedPixels part;
    part.pixels = PixelBuffer(x1 - x0, y1 - y0);
    part.x = left + x0;
    part.y = top + y0;
    const auto row_bytes = static_cast<std::ptrdiff_t>(part.pixels.stride());
    for (int y = y0; y < y1; ++y)
        std::copy_n(layer.bytes.begin() +
                        (static_cast<std::ptrdiff_t>(y) * layer.width + x0) * PixelBuffer::bytes_per_pixel,
                    row_bytes, part.pixels.bytes.begin() + (y - y0) * row_bytes);
    parts.push_back(std::move(part));
}

// The border is a ring whose middle is transparent, which draws nothing when
// laid over: only the parts around the middle are kept (the rows above and
// below it whole, the columns beside it on its rows), each pixel in one part.
// The middle is the longest stretch of rows inked only near their ends.
std::vector<CachedPixels> parts_around_middle(const PixelBuffer& ring, int left, int top) {
    const int w = ring.width, h = ring.height;
    std::vector<int> left_end(static_cast<std::size_t>(h)), right_start(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        int end = 0, start = w;
        for (int x = 0; x < w / 2; ++x)
            if (inked_at(ring, x, y))
                end = x + 1;
        for (int x = w - 1; x >= w / 2; --x)
            if (inked_at(ring, x, y))
                start = x;
        left_end[static_cast<std::size_t>(y)] = end;
        right_start[static_cast<std::size_t>(y)] = start;
    }
    const auto near_ends = [&](int y) {
        return left_end[static_cast<std::size_t>(y)] <= w / 4 &&
               right_start[static_cast<std::size_t>(y)] >= w - w / 4;
    };
    int first = 0, last = 0;
    for (int y = 0; y < h;) {
        if (!near_ends(y)) {
            ++y;
            continue;
        }
        int end = y;
        while (end < h && near_ends(end))
            ++end;
        if (end - y > last - first) {
            first = y;
            last = end;
        }
        y = end;
    }
    std::vector<CachedPixels> parts;
    if (first == last) {
        keep_part(parts, ring, left, top, 0, w, 0, h);
        return parts;
    }
    int inner_left = 0, inner_right = w;
    for (int y = first; y < last; ++y) {
        inner_left = std::max(inner_left, left_end[static_cast<std::size_t>(y)]);
        inner_right = std::min(inner_right, right_start[static_cast<std::size_t>(y)]);
    }
    keep_part(parts, ring, left, top, 0, w, 0, first);
    keep_part(parts, ring, left, top, 0, w, last, h);
    keep_part(parts, ring, left, top, 0, inner_left, first, last);
    keep_part(parts, ring, left, top, inner_right, w, first, last);
    return parts;
}

// The parts that do not move are drawn once per rectangle and colours into
// buffers around the panel, at the panel's own sub-pixel position.
CachedPanel make_panel(const PanelKey& key) {
    CachedPanel panel;
    const RectF r = key.rect;
    const std::uint32_t bg = key.bg, accent = key.accent;
    const int left = static_cast<int>(std::floor(r.x)) - glow_margin;
    const int top = static_cast<int>(std::floor(r.y)) - glow_margin;
    const int width = static_cast<int>(std::ceil(r.x + r.w)) + glow_margin - left;
    const int height = static_cast<int>(std::ceil(r.y + r.h)) + glow_margin - top;
    const RectF local{r.x - static_cast<float>(left), r.y - static_cast<float>(top), r.w, r.h};
    const Path outline = panel_outline(local);
    panel.under.pixels = PixelBuffer(width, height);
    panel.under.x = left;
    panel.under.y = top;
    {
        Canvas canvas(panel.under.pixels);
        paint_body(canvas, outline, local, bg);
        canvas.push_clip(outline);
        paint_wash(canvas, local, bg, accent);
        canvas.pop_clip();
    }
    {
        PixelBuffer border(width, height);
        {
            Canvas canvas(border);
            paint_border(canvas, outline, bg, accent);
        }
        for (CachedPixels& part : parts_around_middle(border, left, top)) {
            std::vector<PixelRect> runs = opaque_runs(part.pixels);
            panel.over.push_back({std::move(part), std::move(runs)});
        }
    }
    PixelBuffer shape(width, height);
    {
        Canvas canvas(shape);
        canvas.fill_path(outline, Paint::solid(0xFFFFFFFF));
    }
    panel.inside.reset(left, top, width, height);
    for (std::size_t i = 0; i < panel.inside.values.size(); ++i)
        panel.inside.values[i] = static_cast<float>(shape.bytes[i * 4 + 3]) / 255.0f;
    panel.waves = wave_look(wave_colors(bg, accent), panel.under.pixels, panel.inside);
    return panel;
}

// Sources that look alike draw the same panels on their own render threads:
// each panel is made once and read by all of them.
SharedValues<PanelKey, CachedPanel, KeyHash> shared_panels;

const CachedPanel& static_layers(FrameCaches& caches, const PanelKey& wanted) {
    KeptPanel& kept = caches.panels[wanted];
    kept.used = caches.frame;
    if (!kept.panel)
        kept.panel = shared_panels.get(wanted, make_panel);
    return *kept.panel;
}

}  // namespace

void paint_premium_panel(Surface& surface, RectF rect, std::uint32_t bg, std::uint32_t accent, int channel,
                         double phase) {
    Canvas& canvas = surface.canvas;
    const Path outline = panel_outline(rect);
    if (painter_of(surface) == Painter::reference) {
        paint_body(canvas, outline, rect, bg);
        canvas.push_clip(outline);
        paint_wash(canvas, rect, bg, accent);
        paint_waves(canvas, rect, bg, accent, channel, phase);
        canvas.pop_clip();
        paint_border(canvas, outline, bg, accent);
        return;
    }
    const CachedPanel& layers = static_layers(*surface.caches, {rect, bg, accent});
    // Panels stand apart, wider than their glow, and are the first thing on
    // their pixels: the layer under the waves is laid down as it is.
    canvas.copy_pixels(layers.under.pixels, layers.under.x, layers.under.y);
    paint_wave_tracks(surface, layers, rect, channel, phase);
    for (const BorderPart& part : layers.over)
        draw_runs(canvas, part.pixels, part.runs);
}

}  // namespace tensimo
