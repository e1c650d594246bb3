#pragma once

#include <optional>

#include "platform/canvas.hpp"
#include "render/compose.hpp"
#include "render/frame_caches.hpp"
#include "render/snapshot.hpp"

namespace tensimo {

// Whether frames of these settings are drawn as an animated background with the
// cached texts over it: DarkPremium, animated waves and at least one tile.
bool draws_animated_layers(const SourceSettings& settings);

// Draws the frames of one render thread: keeps the foreground layer between
// animation ticks and the caches of unchanged elements.
class FrameRenderer {
public:
    // The frame of a snapshot as straight-alpha BGRA, complete and valid until
    // the next call. changed tells that the snapshot differs from the previous
    // one in anything but the phase.
    const PixelBuffer& draw(const RenderSnapshot& snapshot, bool changed, double phase);

    bool has_foreground() const { return !foreground_.bytes.empty(); }

private:
    PixelBuffer foreground_;
    KeptLayer kept_foreground_;
    PixelBuffer composed_;  // premultiplied: the Full frame, or the Background with the Foreground over it
    // The geometry that placed the panels of the Background in composed_;
    // none when it holds a Full frame.
    std::optional<FrameGeometry> background_geometry_;
    PixelBuffer converted_from_;
    // The first row of frame_ that was converted from foreground_ rather than
    // from composed_; none when all of it came from a Full frame. The rows the
    // Foreground redrew tell what to convert again only below this same row.
    std::optional<int> foreground_rows_from_;
    PixelBuffer frame_;
    FrameCaches caches_;
};

}  // namespace tensimo
