#include "render/frame_renderer.hpp"

#include <algorithm>

#include "render/compose.hpp"
#include "render/pixel_layers.hpp"

namespace tensimo {
namespace {

// Nothing of a Background layer reaches further below the tiles than the
// border's glow and its anti-aliasing.
int background_extent(const FrameGeometry& g) {
    return g.tiles == 0 ? 0 : std::min(g.height, 8 + g.tile_h + 4);
}

}  // namespace

bool draws_animated_layers(const SourceSettings& settings) {
    return settings.premium_skin && settings.animated_waves &&
           std::any_of(settings.show.begin(), settings.show.end(), [](bool shown) { return shown; });
}

const PixelBuffer& FrameRenderer::draw(const RenderSnapshot& snapshot, bool changed, double phase) {
    if (!draws_animated_layers(snapshot.settings)) {
        foreground_ = {};
        background_geometry_.reset();
        foreground_rows_from_.reset();
        compose_layer_into(snapshot, LayerMode::Full, 0, &caches_, composed_);
        update_straight_alpha(composed_, 0, composed_.height, converted_from_, frame_);
        return frame_;
    }
    const FrameGeometry g = frame_geometry(snapshot.settings, snapshot.display);
    const bool foreground_changed = changed || foreground_.height != g.height || foreground_.bytes.empty();
    if (foreground_changed) {
        kept_foreground_.holds_previous = foreground_.height == g.height && !foreground_.bytes.empty();
        compose_layer_into(snapshot, LayerMode::Foreground, 0, &caches_, foreground_, -1, &kept_foreground_);
    }
    // Only the rows of the tiles hold anything of the Background; below them the
    // frame is the Foreground alone and is converted from it directly.
    const int extent = background_extent(g);
    // Each panel's cached layer replaces its rectangle whole, and nothing of the
    // Background (nor of the texts laid over it) lies outside the panels: over
    // panels placed as last time there is nothing to clear.
    const bool same_panels = background_geometry_ == g;
    compose_layer_into(snapshot, LayerMode::Background, phase, &caches_, composed_, same_panels ? 0 : extent);
    background_geometry_ = g;
    // The Foreground holds only texts and marks there, and knows where.
    overlay_layer_within(composed_, foreground_, kept_foreground_.drawn, extent);
    update_straight_alpha(composed_, 0, extent, converted_from_, frame_);
    // Below the tiles the frame changes only with the Foreground, and there
    // only on the rows it drew anew, once those rows came from it before too:
    // where the tiles ended lower last time, they came from the Background.
    const bool rows_from_foreground = foreground_rows_from_ == extent;
    if (foreground_changed || !rows_from_foreground)
        update_straight_alpha(foreground_, extent, g.height, converted_from_, frame_,
                              rows_from_foreground ? &kept_foreground_.changed_rows : nullptr);
    foreground_rows_from_ = extent;
    return frame_;
}

}  // namespace tensimo
