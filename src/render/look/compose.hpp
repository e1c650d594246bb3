#pragma once

#include "platform/canvas.hpp"
#include "render/fast/snapshot.hpp"

namespace tensimo {

struct FrameCaches;
struct KeptLayer;

inline constexpr int frame_width = 960;

// Which part of a frame is drawn; Background with Foreground over it gives Full.
enum class LayerMode { Full, Background, Foreground };

struct FrameGeometry {
    int tiles = 0;      // number of shown tiles
    int value_box = 0;  // height of the value text's box minus 12
    int tile_h = 0;
    int status_h = 0;
    int graph_top = 0;
    int height = 0;
    float tile_w = 0;

    bool operator==(const FrameGeometry&) const = default;
};

FrameGeometry frame_geometry(const SourceSettings& settings, const Reading& reading);

// The rectangle of the m-th shown tile (0-based, left to right).
RectF tile_rect(const FrameGeometry& geometry, int m);

// The frame or one of its layers as premultiplied pixels, 960 × height. With
// caches the fast painter draws it (see Painter), reusing unchanged elements
// from earlier frames; without, the reference painter.
PixelBuffer compose_layer(const RenderSnapshot& snapshot, LayerMode mode, double phase, FrameCaches* caches);

// The same into a buffer kept by the caller, whose storage is reused. With
// `rows` given, only those top rows are cleared: for a layer known to leave the
// others as they are, whose content there is then left alone. With a
// kept layer (and the fast painter), `out` may hold the layer's previous picture, which
// is then only partly drawn again; the kept layer tells which rows changed.
// With `height` given, the layer holds only that many top rows: for a layer
// known to be empty below them.
void compose_layer_into(const RenderSnapshot& snapshot, LayerMode mode, double phase, FrameCaches* caches,
                        PixelBuffer& out, int rows = -1, KeptLayer* kept = nullptr, int height = -1);

// The frame or one of its layers as straight-alpha BGRA, drawn from scratch.
PixelBuffer compose_frame(const RenderSnapshot& snapshot, LayerMode mode, double phase);

}  // namespace tensimo
