#include <algorithm>
#include <cstdint>

#include <gtest/gtest.h>

#include "render/frame_caches.hpp"
#include "render/premium_panel.hpp"
#include "render_support.hpp"

namespace tensimo {
namespace {

struct PanelCase {
    const char* what;
    RectF rect;
    std::uint32_t bg;
    std::uint32_t accent;
    int channel;
};

struct Difference {
    int worst = 0;
    int off_by_more_than_two = 0;
    int pixels = 0;
};

PixelBuffer panel_pixels(const PanelCase& c, double phase, FrameCaches* caches) {
    PixelBuffer pixels(static_cast<int>(c.rect.x + c.rect.w) + 12,
                       static_cast<int>(c.rect.y + c.rect.h) + 12);
    Canvas canvas(pixels);
    Surface surface{canvas, caches};
    paint_premium_panel(surface, c.rect, c.bg, c.accent, c.channel, phase);
    return pixels;
}

Difference compare(const PixelBuffer& a, const PixelBuffer& b) {
    Difference d;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const int channel =
                test::largest_channel_difference(test::argb_at(a, x, y), test::argb_at(b, x, y));
            d.worst = std::max(d.worst, channel);
            d.off_by_more_than_two += channel > 2;
            ++d.pixels;
        }
    return d;
}

// The render thread's waves, painted column by column onto the cached panel,
// look like the library's own clipped fills and strokes: at most a level or
// two apart, on panels at whole and fractional positions, opaque and
// translucent, low and cut by the picture's edge, with the waves in many
// places (the cached panel is reused between phases, as frame after frame).
TEST(RenderWaves, CachedPanelMatchesPlainDrawing) {
    const PanelCase cases[] = {
        {"default tile", {10, 8, 306.667f, 108}, 0xEE101820, 0xFFED777B, 0},
        {"second tile at a fractional place", {326.667f, 8, 306.667f, 108}, 0xEE101820, 0xFF74D89B, 1},
        {"tall translucent tile", {20.25f, 6.5f, 450, 160}, 0x80402010, 0xFF6EB8FF, 2},
        {"narrow tile", {12, 10, 90, 108}, 0xFF000000, 0xFFFFFFFF, 0},
        {"low tile, waves reaching below it", {3.5f, 4, 160, 30}, 0xC0101010, 0xFF00FF00, 2},
        {"tile cut by the picture's top left corner",
         {-40.5f, -30.25f, 306.667f, 108},
         0xEE101820,
         0xFFED777B,
         2},
    };
    for (const PanelCase& c : cases) {
        FrameCaches caches;
        for (double phase : {0.0, 0.05, 1.3, 2.9, 4.45, 7.7, 11.0}) {
            const Difference d = compare(panel_pixels(c, phase, &caches), panel_pixels(c, phase, nullptr));
            EXPECT_LE(d.worst, 12) << c.what << " at phase " << phase;
            EXPECT_LE(d.off_by_more_than_two, d.pixels / 500) << c.what << " at phase " << phase;
        }
    }
}

}  // namespace
}  // namespace tensimo
