/*
 * Composes a frame, or just its background or foreground layer, into a pixel buffer 960 wide.
 * frame_geometry first turns the settings and the reading into tile sizes, the graph's top row and
 * the height; compose_layer_into then clears what must be cleared, paints the panels, and lays
 * texts, marks, status strip and graph over them. With a kept layer the buffer still holds the
 * last picture, so clearing, drawing and the final check for leftovers must run in that order, and
 * `changed_rows` collects what differs. compose_frame takes the same path without caches and
 * converts the result to straight alpha.
 */
#include "render/look/compose.hpp"

#include <algorithm>

#include "render/look/colors.hpp"
#include "render/fast/frame_caches.hpp"
#include "render/look/front_panel_marks.hpp"
#include "render/look/graph.hpp"
#include "render/fast/kept_texts.hpp"
#include "render/fast/pixel_layers.hpp"
#include "render/look/premium_panel.hpp"
#include "render/look/status_strip.hpp"
#include "render/look/text.hpp"
#include "render/look/tiles.hpp"

namespace tensimo {
namespace {

constexpr float tile_top = 8;
constexpr float tile_gap = 10;
constexpr std::uint32_t classic_outline = 0xA0556B7D;
constexpr std::uint32_t classic_top_left_rgb = 0x24313E;

// Marks the rows of the rectangles, above row `below`, as changed.
void mark_changed(std::vector<char>& rows, const std::vector<PixelRect>& rects, int below) {
    // Both ends are clamped, so a rectangle reaching past `below` marks only its upper part: with
    // `below` 125, rows 120 to 140 mark 120 to 124.
    for (const PixelRect& r : rects)
        std::fill(rows.begin() + std::clamp(r.top, 0, below), rows.begin() + std::clamp(r.bottom, 0, below),
                  char{1});
}

void paint_classic_panel(Canvas& canvas, RectF r, std::uint32_t bg, std::uint32_t accent) {
    // The gradient's top left corner takes the background's alpha, so the whole panel is equally
    // translucent.
    canvas.fill_rect(r, Paint::diagonal(r, with_alpha(classic_top_left_rgb, alpha_of(bg)), bg));
    canvas.stroke_rect(r, 1, classic_outline);
    // Centred on y 9 and 2 thick, the accent covers rows 8 and 9, the first two under `tile_top`;
    // it does not follow the tile's y.
    canvas.stroke_line({r.x + 1, 9}, {r.x + r.w - 1, 9}, 2, accent);
}

}  // namespace

// Example: three tiles, largest font 60, graph on, no strip or extra row: the value box is 60,
// `tile_h` 113, `graph_top` 125, `height` 391 and `tile_w` (940 - 20) / 3, about 306.7.
FrameGeometry frame_geometry(const SourceSettings& settings, const Reading& reading) {
    FrameGeometry g;
    int largest_font = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (!settings.show[i])
            continue;
        ++g.tiles;
        largest_font = std::max(largest_font, settings.fonts[i].size);
    }
    g.value_box = std::max(largest_font, 24);
    // With no tile shown `tile_h` and `tile_w` stay 0, which also keeps the width's division from
    // a zero count. Set-points and energy line share one extra 26 pixel row, so having both adds
    // it once.
    if (g.tiles > 0)
        g.tile_h =
            std::max(g.value_box + 53, 108) + (settings.show_setpoints || has_energy_line(settings) ? 26 : 0);
    g.status_h = shows_status_strip(settings, reading) ? 28 : 0;
    g.graph_top = g.tile_h + 12 + g.status_h;
    g.height = g.graph_top + (settings.graph ? 266 : 12);
    if (g.tiles > 0)
        g.tile_w = (940.0f - static_cast<float>(g.tiles - 1) * tile_gap) / static_cast<float>(g.tiles);
    return g;
}

// `m` counts shown tiles, not channels; for three tiles of 306.7 the second starts at x 326.7.
RectF tile_rect(const FrameGeometry& geometry, int m) {
    return {(geometry.tile_w + tile_gap) * static_cast<float>(m) + 10, tile_top, geometry.tile_w,
            static_cast<float>(geometry.tile_h)};
}

PixelBuffer compose_layer(const RenderSnapshot& snapshot, LayerMode mode, double phase, FrameCaches* caches) {
    PixelBuffer frame;
    compose_layer_into(snapshot, mode, phase, caches, frame);
    return frame;
}

void compose_layer_into(const RenderSnapshot& snapshot, LayerMode mode, double phase, FrameCaches* caches,
                        PixelBuffer& frame, int rows, KeptLayer* kept, int height) {
    const SourceSettings& s = snapshot.settings;
    const Reading& reading = snapshot.display;
    FrameGeometry g = frame_geometry(s, reading);
    if (height >= 0)
        g.height = std::min(g.height, height);
    frame.width = frame_width;
    frame.height = g.height;
    // A negative `rows` clears the full height; a larger one than the layer has is cut to it.
    const int cleared = rows < 0 ? g.height : std::min(rows, g.height);
    // The graph's cached backdrop replaces its rows whole, so clearing them first is wasted.
    const Painter painter = painter_of(caches);
    const bool backdrop_laid = painter == Painter::fast && s.graph && mode != LayerMode::Background;
    // These bound the rows left to the backdrop. If clearing stops above the graph, both equal
    // `cleared` and the second fill below is empty.
    const int kept_first = backdrop_laid ? std::min(g.graph_top, cleared) : cleared;
    const int kept_last = backdrop_laid ? std::min(g.graph_top + graph_backdrop_height, cleared) : cleared;
    const auto row_bytes = [&](int row) { return static_cast<std::ptrdiff_t>(frame.stride()) * row; };
    // resize keeps the bytes already there, which kept layers and callers passing `rows` rely on.
    frame.bytes.resize(static_cast<std::size_t>(row_bytes(g.height)));
    // Only the fast painter draws a layer partly anew.
    if (painter == Painter::reference)
        kept = nullptr;
    // A kept layer holds its previous texts and marks on an empty ground: only
    // where they were needs clearing, and texts found again in their places
    // stay. Elsewhere every row the backdrop does not cover is cleared.
    const bool elements_kept = kept && kept->holds_previous;
    if (kept) {
        // The backdrop's rows are the graph's to tell.
        kept->changed_rows.assign(static_cast<std::size_t>(g.height), 0);
        std::fill(kept->changed_rows.begin() + kept_last, kept->changed_rows.begin() + cleared, char{1});
    }
    if (elements_kept) {
        clear_all_but_texts(*kept, frame, kept_first);
    } else {
        // Nothing earlier can be reused here, so the rows above the graph are emptied and reported
        // as changed, and the list of old leftovers is dropped with them.
        std::fill(frame.bytes.begin(), frame.bytes.begin() + row_bytes(kept_first), std::uint8_t{0});
        if (kept) {
            std::fill(kept->changed_rows.begin(), kept->changed_rows.begin() + kept_first, char{1});
            kept->left.clear();
        }
    }
    std::fill(frame.bytes.begin() + row_bytes(kept_last), frame.bytes.begin() + row_bytes(cleared),
              std::uint8_t{0});
    if (kept) {
        // mark_changed reads `drawn` at the end, so it may hold only this pass's rectangles.
        kept->drawn.clear();
        kept->drawn_ids.clear();
    }
    {
        // The canvas lives only in this block, so it is gone before clear_left_over works on the
        // frame.
        Canvas canvas(frame);
        Surface surface{canvas, caches, kept};
        const bool fresh = is_fresh(reading, steady_now());
        const auto accents = accent_colors(s, reading);
        const std::uint32_t bg = host_to_argb(s.background);
        int m = 0;
        for (int i = 0; i < 3; ++i) {
            const auto channel = static_cast<std::size_t>(i);
            if (!s.show[channel])
                continue;
            // `m` advances only for shown channels, so tiles close up: with channel 1 hidden,
            // channel 2 takes the second place.
            const RectF tile = tile_rect(g, m++);
            if (mode != LayerMode::Foreground) {
                // A phase of 0 when waves are not animated makes the panel independent of the time
                // passed in.
                if (s.premium_skin)
                    paint_premium_panel(surface, tile, bg, accents[channel], i, s.animated_waves ? phase : 0);
                else
                    paint_classic_panel(canvas, tile, bg, accents[channel]);
            }
            if (mode != LayerMode::Background) {
                draw_tile_texts(surface, s, reading, i, tile, g.value_box,
                                fresh ? accents[channel] : stale_value_color);
                draw_regulation_mark(surface, s, reading, i, tile, accents[channel]);
                draw_energy_line(surface, s, reading, i, tile);
            }
        }
        if (mode != LayerMode::Background) {
            draw_status_strip(surface, s, reading, g.tile_h, fresh);
            if (s.graph)
                draw_graph(surface, s, snapshot.history, g.graph_top, accents);
        }
    }
    if (kept && !clear_left_over(*kept, frame)) {
        // A text left from last time lay under something drawn in this frame.
        kept->holds_previous = false;
        // With `holds_previous` off, the second pass takes the full clearing branch. Returning
        // right after it leaves finish_frame to the inner call, so it runs once per frame.
        compose_layer_into(snapshot, mode, phase, caches, frame, rows, kept, height);
        return;
    }
    if (kept)
        mark_changed(kept->changed_rows, kept->drawn, kept_first);
    if (painter == Painter::fast)
        caches->finish_frame();
}

PixelBuffer compose_frame(const RenderSnapshot& snapshot, LayerMode mode, double phase) {
    // Null caches choose the reference painter, so nothing from earlier frames enters the picture.
    PixelBuffer frame = compose_layer(snapshot, mode, phase, nullptr);
    to_straight_alpha(frame);
    return frame;
}

}  // namespace tensimo
