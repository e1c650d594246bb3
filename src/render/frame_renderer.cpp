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

PixelBuffer FrameRenderer::draw(const RenderSnapshot& snapshot, bool changed, double phase) {
    if (!draws_animated_layers(snapshot.settings)) {
        foreground_ = {};
        PixelBuffer frame = compose_layer(snapshot, LayerMode::Full, 0, &caches_);
        to_straight_alpha(frame);
        return frame;
    }
    PixelBuffer frame = compose_layer(snapshot, LayerMode::Background, phase, &caches_);
    if (changed || foreground_.height != frame.height || foreground_.bytes.empty())
        foreground_ = compose_layer(snapshot, LayerMode::Foreground, 0, &caches_);
    overlay_layer(frame, foreground_, background_extent(frame_geometry(snapshot.settings, snapshot.display)));
    to_straight_alpha(frame);
    return frame;
}

}  // namespace tensimo
