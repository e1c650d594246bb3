// A render thread's frames. An animated frame is the Background (panels and
// waves at the thread's own phase) with the Foreground (texts, status strip,
// graph) over it; only the tile rows hold both, the rows below them are the
// Foreground alone. composed_ keeps the tile rows between frames. Between
// animation ticks, when nothing but the phase changed, a panel changes only
// on the rows its waves reach, now or last time (premium_wave_rows): above
// them it is the layer under the waves, below them the deep layer, at every
// phase. Only those rows are painted again, the texts laid over them again
// and converted to straight alpha into frame_; every other row of composed_
// and frame_ stays as it was, which is what it would be drawn anew. Any other
// change (a new snapshot, other texts over the tiles, panels placed anew, a
// resized frame, a layer taken from elsewhere or given up) paints, overlays
// and converts all tile rows. Below the tiles the frame changes only with the
// Foreground, whose kept layer tells which rows it drew anew, and those rows
// are converted whole.
//
// The Foreground is either drawn here (kept between frames and redrawn only
// where it changed) or taken from a renderer of the same look that drew it
// from the same readings (shared_foreground.cpp). A taken layer is laid over
// the tile rows and its finished rows below them are copied into frame_; those
// rows then no longer come from this renderer's Foreground, so leaving the
// shared layers, or tiles reaching further down, converts them anew. A layer drawn here for
// others holds only the tile rows of the Foreground, and the rows below them
// converted whole into its own storage, so it never depends on what this
// renderer's frame last showed and needs no frame-sized buffers of its own.

#include "render/frame_renderer.hpp"

#include <algorithm>

#include "render/look/compose.hpp"
#include "render/fast/pixel_layers.hpp"
#include "render/look/shown_look.hpp"

namespace tensimo {
namespace {

// Nothing of a Background layer reaches further below the tiles than the
// border's glow and its anti-aliasing.
int background_extent(const FrameGeometry& g) {
    return g.tiles == 0 ? 0 : std::min(g.height, 8 + g.tile_h + 4);
}

// Whether a row in [first, height) is flagged; a list of another length tells nothing.
bool any_row_flagged(const std::vector<char>& rows, int first, int height) {
    if (rows.size() != static_cast<std::size_t>(height))
        return true;
    return std::any_of(rows.begin() + first, rows.end(), [](char flag) { return flag != 0; });
}

}  // namespace

bool draws_animated_layers(const SourceSettings& settings) {
    return settings.premium_skin && settings.animated_waves &&
           std::any_of(settings.show.begin(), settings.show.end(), [](bool shown) { return shown; });
}

FrameRenderer::FrameRenderer(SharedForegrounds& shared) : shared_(&shared), id_(new_renderer_id()) {}

FrameRenderer::~FrameRenderer() {
    // The layer shown last goes back while the look is still on screen, so
    // that the last renderer to leave lets all spare storage go.
    shown_.reset();
    if (shared_)
        shared_->leave(id_);
}

void FrameRenderer::draw_foreground(const RenderSnapshot& snapshot, const FrameGeometry& g) {
    kept_foreground_.holds_previous = foreground_.height == g.height && !foreground_.bytes.empty();
    compose_layer_into(snapshot, LayerMode::Foreground, 0, &caches_, foreground_, -1, &kept_foreground_);
}

std::shared_ptr<const SharedForeground> FrameRenderer::shared_foreground(const RenderSnapshot& snapshot,
                                                                         const FrameGeometry& g, bool changed,
                                                                         bool tick_follows) {
    // The layer shown last fits only a frame whose tiles and rows below them are as tall.
    const int extent = background_extent(g);
    const bool shown_fits = shown_ && shown_->extent == extent && extent + shown_->below.height == g.height;
    // Between changes the layer shown last still holds, unless it stood in for a newer one.
    if (!changed && !shown_behind_ && shown_fits)
        return shown_;
    shown_behind_ = false;
    const Nanos now = steady_now();
    SourceSettings look = look_of(snapshot.settings, snapshot.display);
    Reading shown = shown_of(snapshot.display, look, now);
    SharedForegrounds::Ticket ticket = shared_->take(id_, std::move(look), std::move(shown), snapshot.history,
                                                     now, !(tick_follows && shown_fits));
    if (ticket.busy) {
        shown_behind_ = true;
        return shown_;
    }
    if (!ticket.to_draw) {
        // Another renderer's layer: foreground_ stays as this one last drew it.
        if (ticket.ready)
            foreground_current_ = false;
        return ticket.ready;
    }
    SharedForeground& layer = *ticket.to_draw;
    try {
        // Drawn from the key, which holds all the layer shows.
        draw_foreground(layer.key, g);
        const int extent = background_extent(g);
        const bool rows_from_foreground = shared_rows_from_ == extent;
        shared_rows_from_ = extent;
        // Others read the layer only over the tiles.
        layer.layer.width = foreground_.width;
        layer.layer.height = extent;
        layer.layer.bytes.assign(
            foreground_.bytes.begin(),
            foreground_.bytes.begin() + static_cast<std::ptrdiff_t>(extent) * foreground_.stride());
        layer.drawn = kept_foreground_.drawn;
        layer.extent = extent;
        // The layer's storage last held some other layer: its rows are all converted.
        straight_alpha_rows(foreground_, extent, g.height, layer.below);
        // Converted only where the Foreground changed since the last layer drawn here.
        layer.follows = rows_from_foreground ? last_drawn_serial_ : 0;
        layer.changed_below.assign(kept_foreground_.changed_rows.begin() + extent,
                                   kept_foreground_.changed_rows.end());
        last_drawn_serial_ = layer.serial;
    } catch (...) {
        foreground_current_ = false;
        last_drawn_serial_ = 0;
        shared_rows_from_.reset();
        shared_->finish(ticket.to_draw, false);
        throw;
    }
    shared_->finish(ticket.to_draw, true);
    // The key draws the same picture as the snapshot.
    foreground_current_ = true;
    return ticket.to_draw;
}

void FrameRenderer::leave_shared() {
    shown_behind_ = false;
    if (!shown_)
        return;
    // The frame's rows below the tiles came from a shared layer, not from this
    // renderer's Foreground: they are converted anew.
    shown_.reset();
    tiles_.reset();
    foreground_rows_from_.reset();
}

const PixelBuffer& FrameRenderer::draw(const RenderSnapshot& snapshot, bool changed, double phase,
                                       bool tick_follows) {
    if (!draws_animated_layers(snapshot.settings)) {
        leave_shared();
        foreground_ = {};
        foreground_current_ = false;
        shared_rows_from_.reset();
        background_geometry_.reset();
        foreground_rows_from_.reset();
        tiles_.reset();
        compose_layer_into(snapshot, LayerMode::Full, 0, &caches_, composed_);
        if (frame_.height != composed_.height)
            frame_ = {};
        frame_changed_ = update_straight_alpha(composed_, 0, composed_.height, converted_from_, frame_);
        return frame_;
    }
    const FrameGeometry g = frame_geometry(snapshot.settings, snapshot.display);
    // Kept for Full frames only: these change frame_ without it.
    converted_from_ = {};
    const std::shared_ptr<const SharedForeground> shared =
        shared_ ? shared_foreground(snapshot, g, changed, tick_follows) : nullptr;
    bool foreground_changed = false;
    if (!shared) {
        leave_shared();
        foreground_changed =
            changed || !foreground_current_ || foreground_.height != g.height || foreground_.bytes.empty();
        if (foreground_changed) {
            draw_foreground(snapshot, g);
            foreground_current_ = true;
            shared_rows_from_.reset();
        }
    }
    // Only the rows of the tiles hold anything of the Background; below them the
    // frame is the Foreground alone and is converted from it directly.
    const int extent = background_extent(g);
    // Rows that were below the tiles of a shared layer hold its pixels: where
    // the tiles now reach further, all is converted anew.
    if (shared && shown_ && shown_->extent != extent)
        tiles_.reset();
    // composed_ holds the tile rows only; the frame is whole.
    const bool resized = frame_.width != frame_width || frame_.height != g.height;
    if (resized) {
        frame_ = PixelBuffer(frame_width, g.height);
        tiles_.reset();
        foreground_rows_from_.reset();
    }
    const bool tiles_kept = tiles_ && tiles_->extent == extent;
    // Each panel's cached layer replaces its rectangle whole, and nothing of the
    // Background (nor of the texts laid over it) lies outside the panels: over
    // panels placed as last time there is nothing to clear. Between animation
    // ticks, with the same texts over the tiles, only the rows the waves reach
    // now or reached last time are painted, overlaid and converted again.
    const bool same_panels = background_geometry_ == g;
    const bool same_texts = shared ? shared == shown_ : !foreground_changed;
    WaveRows waves;
    if (tiles_kept && same_panels && !changed && same_texts)
        waves.before = tiles_->waves;
    compose_layer_into(snapshot, LayerMode::Background, phase, &caches_, composed_, same_panels ? 0 : extent,
                       nullptr, extent, &waves);
    background_geometry_ = g;
    const int first = std::clamp(waves.painted.first, 0, extent);
    const int last = std::clamp(waves.painted.last, first, extent);
    // The Foreground holds only texts and marks there, and knows where.
    if (shared)
        overlay_layer_within(composed_, shared->layer, shared->drawn, last, first);
    else
        overlay_layer_within(composed_, foreground_, kept_foreground_.drawn, last, first);
    convert_rows(composed_, first, last, frame_, nullptr);
    tiles_ = KeptTiles{waves.now, extent};
    // Rows painted again are taken as changed: between ticks the waves moved in them.
    frame_changed_ = last > first || resized;
    if (shared) {
        // Below the tiles the frame is the shared layer's finished rows.
        const auto below = frame_.bytes.begin() + static_cast<std::ptrdiff_t>(extent) * frame_.stride();
        const auto stride = static_cast<std::size_t>(frame_.stride());
        if (tiles_kept && shown_ && shown_->serial == shared->follows &&
            shared->changed_below.size() == static_cast<std::size_t>(shared->below.height)) {
            // The frame holds the layer this one was converted from: only its changed rows differ.
            for (std::size_t y = 0; y < shared->changed_below.size(); ++y)
                if (shared->changed_below[y]) {
                    std::copy_n(shared->below.bytes.begin() + static_cast<std::ptrdiff_t>(y * stride), stride,
                                below + static_cast<std::ptrdiff_t>(y * stride));
                    frame_changed_ = true;
                }
        } else if (!tiles_kept || shown_ != shared) {
            std::copy(shared->below.bytes.begin(), shared->below.bytes.end(), below);
            frame_changed_ = true;
        }
        shown_ = shared;
        foreground_rows_from_.reset();
        return frame_;
    }
    // Below the tiles the frame changes only with the Foreground, and there
    // only on the rows it drew anew, once those rows came from it before too:
    // where the tiles ended lower last time, they came from the Background.
    const bool rows_from_foreground = foreground_rows_from_ == extent;
    if (foreground_changed || !rows_from_foreground) {
        convert_rows(foreground_, extent, g.height, frame_,
                     rows_from_foreground ? &kept_foreground_.changed_rows : nullptr);
        frame_changed_ = frame_changed_ || !rows_from_foreground ||
                         any_row_flagged(kept_foreground_.changed_rows, extent, foreground_.height);
    }
    foreground_rows_from_ = extent;
    return frame_;
}

}  // namespace tensimo
