#include <algorithm>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "render/fast/frame_caches.hpp"
#include "render/frame_renderer.hpp"
#include "render/look/premium_panel.hpp"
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

const PanelCase panel_cases[] = {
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

// The render thread's waves, painted column by column onto the cached panel,
// look like the library's own clipped fills and strokes: at most a level or
// two apart, on panels at whole and fractional positions, opaque and
// translucent, low and cut by the picture's edge, with the waves in many
// places (the cached panel is reused between phases, as frame after frame).
TEST(RenderWaves, CachedPanelMatchesPlainDrawing) {
    for (const PanelCase& c : panel_cases) {
        FrameCaches caches;
        for (double phase : {0.0, 0.05, 1.3, 2.9, 4.45, 7.7, 11.0}) {
            const Difference d = compare(panel_pixels(c, phase, &caches), panel_pixels(c, phase, nullptr));
            EXPECT_LE(d.worst, 12) << c.what << " at phase " << phase;
            EXPECT_LE(d.off_by_more_than_two, d.pixels / 500) << c.what << " at phase " << phase;
        }
    }
}

// Whatever a panel's caches hold from earlier frames, each frame must equal
// one painted with new caches, bit for bit: through small steps, jumps back
// and forth, a standing phase, the same panel animated with another channel's
// timing, and a return to it after panels of another look were painted.
TEST(RenderWaves, CachedWavesEqualWavesPaintedAnew) {
    struct Step {
        double phase;
        int channel_shift;
    };
    const Step steps[] = {{0.0, 0},   {0.05, 0}, {0.1, 0},   {0.15, 0}, {0.15, 0}, {3.7, 0},  {3.75, 0},
                          {1.2, 0},   {1.25, 1}, {1.3, 1},   {9.9, 2},  {9.95, 0}, {10.0, 0}, {25.4, 0},
                          {25.45, 0}, {-2.0, 0}, {-1.95, 0}, {6.05, 0}, {6.1, 0}};
    for (const PanelCase& c : panel_cases) {
        FrameCaches caches;
        int frame = 0;
        for (const Step& step : steps) {
            PanelCase at = c;
            at.channel = (c.channel + step.channel_shift) % 3;
            if (++frame == 10) {
                // Another look on the same caches between two frames of this one.
                PanelCase other = c;
                other.accent ^= 0x00204060;
                panel_pixels(other, step.phase + 0.5, &caches);
            }
            FrameCaches fresh;
            const PixelBuffer kept = panel_pixels(at, step.phase, &caches);
            const PixelBuffer anew = panel_pixels(at, step.phase, &fresh);
            EXPECT_TRUE(kept.bytes == anew.bytes)
                << c.what << " at phase " << step.phase << ", channel " << at.channel << ", frame " << frame;
        }
    }
}

// Render threads that draw the same panel read one copy of its static layers;
// a panel of another look never gets it, and it is freed once no thread's
// caches keep it.
TEST(RenderWaves, ThreadsShareAPanelOfTheirOwnLookOnly) {
    const PanelCase& c = panel_cases[0];
    PanelCase other = c;
    other.accent ^= 0x00204060;
    const auto panel_of = [](const FrameCaches& caches, const PanelCase& p) {
        return caches.panels.at({p.rect, p.bg, p.accent}).panel;
    };
    std::weak_ptr<const CachedPanel> shared;
    {
        auto one = std::make_unique<FrameCaches>(), two = std::make_unique<FrameCaches>();
        FrameCaches third;
        panel_pixels(c, 0.3, one.get());
        panel_pixels(c, 1.7, two.get());
        panel_pixels(other, 0.3, &third);
        EXPECT_EQ(panel_of(*one, c), panel_of(*two, c));
        EXPECT_NE(panel_of(*one, c), panel_of(third, other));
        EXPECT_NE(panel_of(*one, c)->waves.colors, panel_of(third, other)->waves.colors);
        shared = panel_of(*one, c);
        one.reset();
        EXPECT_FALSE(shared.expired());
        two.reset();
        EXPECT_TRUE(shared.expired());
    }
}

void set_font_size(obs_data_t* d, int size) {
    obs_data_t* font = obs_data_create();
    obs_data_set_string(font, "face", "Segoe UI");
    obs_data_set_int(font, "size", size);
    obs_data_set_int(font, "flags", 1);
    obs_data_set_obj(d, "font_v", font);
    obs_data_release(font);
}

// A render thread's frames, tick after tick, each against the same frame
// drawn from scratch by a new renderer, bit for bit: animation ticks, phase
// jumps, new readings, taller tiles (the panels change size), a tile hidden
// and shown again, another skin and back, another background opacity.
TEST(RenderWaves, TicksEqualFramesDrawnAnew) {
    using Edit = void (*)(obs_data_t*);
    struct Step {
        const char* what;
        int ticks;
        double jump;  // added to the phase first
        Edit settings;
        bool new_reading;
    };
    const Step steps[] = {
        {"ticks", 12, 0, nullptr, false},
        {"phase jump", 3, 4.4, nullptr, false},
        {"phase jump back", 3, -7.1, nullptr, false},
        {"new reading", 4, 0, nullptr, true},
        {"taller tiles", 4, 0, [](obs_data_t* d) { set_font_size(d, 83); }, false},
        {"current tile off", 3, 0, [](obs_data_t* d) { obs_data_set_bool(d, "show_a", false); }, false},
        {"all tiles again", 3, 0, nullptr, true},
        {"classic skin", 2, 0, [](obs_data_t* d) { obs_data_set_string(d, "skin", "Classic"); }, false},
        {"premium skin again", 4, 0, nullptr, false},
        {"background opacity", 4, 0.3, [](obs_data_t* d) { obs_data_set_int(d, "background", 0x60201810); },
         true},
        {"earlier background", 4, 0, nullptr, false},
    };
    RenderSnapshot snapshot;
    snapshot.settings = test::host_settings();
    snapshot.display = test::fresh_reading(12.0, 0.5);
    snapshot.history = test::wavy_history(300, 40);
    FrameRenderer live;
    double phase = 0.4;
    live.draw(snapshot, true, phase);
    int reading = 0;
    for (const Step& step : steps) {
        snapshot.settings = test::host_settings(step.settings);
        if (step.new_reading) {
            ++reading;
            snapshot.display = test::fresh_reading(12.0 + 0.1 * reading, 0.5 - 0.01 * reading);
        }
        bool changed = true;
        phase += step.jump;
        for (int tick = 0; tick < step.ticks; ++tick) {
            phase += 0.05;
            const PixelBuffer& shown = live.draw(snapshot, changed, phase);
            FrameRenderer fresh;
            const PixelBuffer& anew = fresh.draw(snapshot, true, phase);
            EXPECT_TRUE(shown.width == anew.width && shown.height == anew.height && shown.bytes == anew.bytes)
                << step.what << ", tick " << tick << " at phase " << phase;
            changed = false;
        }
    }
}

}  // namespace
}  // namespace tensimo
