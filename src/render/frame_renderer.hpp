#pragma once

#include <memory>
#include <optional>

#include "platform/canvas.hpp"
#include "render/look/compose.hpp"
#include "render/fast/frame_caches.hpp"
#include "render/fast/shared_foreground.hpp"
#include "render/fast/snapshot.hpp"

namespace tensimo {

// Whether frames of these settings are drawn as an animated background with the
// cached texts over it: DarkPremium, animated waves and at least one tile.
bool draws_animated_layers(const SourceSettings& settings);

// Draws the frames of one render thread: keeps the foreground layer between
// animation ticks and the caches of unchanged elements.
class FrameRenderer {
public:
    FrameRenderer() = default;
    // A renderer that shares its Foreground layers with the others of `shared`
    // that draw the same picture; it must not outlive them.
    explicit FrameRenderer(SharedForegrounds& shared);
    ~FrameRenderer();
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    // The frame of a snapshot as straight-alpha BGRA, complete and valid until
    // the next call. changed tells that the snapshot differs from the previous
    // one in anything but the phase. With tick_follows (another frame is drawn
    // a tick later whatever happens), a Foreground layer that another renderer
    // is still drawing is not waited for: the frame shows the layer taken last
    // and the next one takes the new layer.
    const PixelBuffer& draw(const RenderSnapshot& snapshot, bool changed, double phase,
                            bool tick_follows = false);

    bool has_foreground() const { return !foreground_.bytes.empty(); }
    // Whether the frame of the last draw differs from the one before it in any
    // pixel or in its size. It may tell of a change where rows were drawn anew
    // alike, never the other way round.
    bool frame_changed() const { return frame_changed_; }

private:
    void draw_foreground(const RenderSnapshot& snapshot, const FrameGeometry& g);
    std::shared_ptr<const SharedForeground> shared_foreground(const RenderSnapshot& snapshot,
                                                              const FrameGeometry& g, bool changed,
                                                              bool tick_follows);
    void leave_shared();

    SharedForegrounds* shared_ = nullptr;
    std::uint64_t id_ = 0;
    // The shared layer whose rows below the tiles frame_ holds.
    std::shared_ptr<const SharedForeground> shown_;
    // Whether foreground_ is the layer of the last snapshot drawn.
    bool foreground_current_ = false;
    // Whether the last frame showed shown_ in place of the snapshot's own
    // layer, which another renderer was still drawing.
    bool shown_behind_ = false;
    // The extent of the last layer drawn here for others while foreground_
    // stayed this renderer's, so that its changed rows tell what differs.
    std::optional<int> shared_rows_from_;
    // The serial of the last layer drawn here for others, whose rows below
    // the tiles shared_straight_ holds; 0 when none.
    std::uint64_t last_drawn_serial_ = 0;

    PixelBuffer foreground_;
    KeptLayer kept_foreground_;
    PixelBuffer composed_;  // premultiplied: the Full frame, or the Background with the Foreground over it
    // The geometry that placed the panels of the Background in composed_;
    // none when it holds a Full frame.
    std::optional<FrameGeometry> background_geometry_;
    // What a Full frame in frame_ was converted from.
    PixelBuffer converted_from_;
    // That the tile rows of composed_ are the last animated frame's (its
    // Background with the Foreground's texts over it), converted into
    // frame_, and the rows the waves reached there.
    struct KeptTiles {
        RowRange waves;
        int extent = 0;
    };
    std::optional<KeptTiles> tiles_;
    // The first row of frame_ that was converted from foreground_ rather than
    // from composed_; none when all of it came from a Full frame. The rows the
    // Foreground redrew tell what to convert again only below this same row.
    std::optional<int> foreground_rows_from_;
    PixelBuffer frame_;
    bool frame_changed_ = true;
    FrameCaches caches_;
};

}  // namespace tensimo
