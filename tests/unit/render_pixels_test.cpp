#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "render/look/colors.hpp"
#include "render/look/compose.hpp"
#include "render/frame_renderer.hpp"
#include "render/fast/pixel_layers.hpp"
#include "render/fast/pixels/pixel_blend.hpp"
#include "render/look/status_strip.hpp"
#include "render/look/text.hpp"
#include "render/look/tiles.hpp"
#include "render_support.hpp"

namespace tensimo {
namespace {

using test::argb_at;
using test::host_settings;

RenderSnapshot snapshot_of(const SourceSettings& settings, const Reading& reading,
                           const History& history = {}) {
    return {settings, reading, history};
}

bool box_contains_color(const PixelBuffer& frame, RectF box, std::uint32_t color) {
    for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.h); ++y)
        for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.w); ++x)
            if (argb_at(frame, x, y) == color)
                return true;
    return false;
}

// Rightmost column with any ink, or -1.
int rightmost_ink(const PixelBuffer& pixels) {
    int right = -1;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = pixels.width - 1; x > right; --x)
            if (pixels.bytes[(static_cast<std::size_t>(y) * pixels.width + x) * 4 + 3] != 0)
                right = x;
    return right;
}

TEST(RenderPixels, GraphPanelFollowsPlotOpacity) {
    struct Case {
        int opacity;
        std::uint32_t panel;
    };
    for (const Case c : {Case{100, 0xEE101820}, Case{50, 0x77101820}, Case{0, 0x00000000}}) {
        const auto settings = host_settings([&](obs_data_t* d) {
            obs_data_set_string(d, "layout", "graph");
            obs_data_set_int(d, "plot_opacity", c.opacity);
        });
        const PixelBuffer frame = compose_frame(snapshot_of(settings, Reading{}), LayerMode::Full, 0);
        const int graph_top = frame_geometry(settings, Reading{}).graph_top;
        // Alpha is exact; a colour kept premultiplied at alpha 0x77 comes back within one level.
        for (const std::uint32_t pixel :
             {argb_at(frame, 12, graph_top + 2), argb_at(frame, 948, graph_top + 250)}) {
            EXPECT_EQ(pixel >> 24, c.panel >> 24) << c.opacity;
            EXPECT_LE(test::largest_channel_difference(pixel, c.panel), 1) << std::hex << pixel;
        }
        EXPECT_EQ(argb_at(frame, 5, graph_top + 100), 0u) << "outside the panel";
        // The grid is drawn even on a transparent panel.
        EXPECT_GT(argb_at(frame, 480, graph_top + 100) >> 24, c.panel >> 24) << c.opacity;
    }
}

// A supply in constant voltage into a fixed load draws two flat traces. Each
// axis has its own headroom, so they lie in different bands of the plot, and
// both high enough to use most of their axis.
TEST(RenderPixels, TwoSteadyTracesLieApart) {
    const auto settings = host_settings([](obs_data_t* d) {
        obs_data_set_string(d, "layout", "graph");
        obs_data_set_bool(d, "watermark", false);
    });
    History steady = test::wavy_history(600, 60);
    test::edit_samples(steady, [](std::vector<HistorySample>& samples) {
        for (HistorySample& sample : samples) {
            sample.voltage = 12;
            sample.current = 0.5;
        }
    });
    const Reading reading = test::fresh_reading(12, 0.5);
    const PixelBuffer frame = compose_frame(snapshot_of(settings, reading, steady), LayerMode::Full, 0);
    const int plot_top = frame_geometry(settings, reading).graph_top + 30;
    const auto accents = accent_colors(settings, reading);
    // The band of 8 rows over the plot in which most of a trace's colour lies.
    constexpr int band = 8;
    auto band_of = [&](std::uint32_t color) {
        std::vector<int> count(189 / band + 1);
        for (int y = plot_top; y < plot_top + 189; ++y)
            for (int x = 100; x < 860; ++x)
                if (test::largest_channel_difference(argb_at(frame, x, y), color) <= 8)
                    ++count[static_cast<std::size_t>((y - plot_top) / band)];
        const auto most = std::max_element(count.begin(), count.end());
        // A trace across the plot leaves hundreds of pixels of its colour.
        return *most >= 400 ? static_cast<int>(most - count.begin()) : -1;
    };
    const int voltage_band = band_of(accents[0]);
    const int current_band = band_of(accents[1]);
    ASSERT_GE(voltage_band, 0) << "the voltage trace is drawn over";
    ASSERT_GE(current_band, 0);
    EXPECT_GE(std::abs(voltage_band - current_band), 3) << voltage_band << " / " << current_band;
    for (const int b : {voltage_band, current_band})
        EXPECT_LT(b * band, 189 / 2) << "a steady trace stays in the upper half of its axis";
}

TEST(RenderPixels, FreshnessDot) {
    const auto settings = host_settings([](obs_data_t* d) { obs_data_set_bool(d, "show_status", true); });
    const int dot_y = frame_geometry(settings, Reading{}).tile_h + 22;
    const PixelBuffer fresh =
        compose_frame(snapshot_of(settings, test::fresh_reading(5, 1)), LayerMode::Full, 0);
    EXPECT_EQ(argb_at(fresh, 15, dot_y), fresh_dot_color);
    const PixelBuffer stale =
        compose_frame(snapshot_of(settings, test::stale_reading(5, 1)), LayerMode::Full, 0);
    EXPECT_EQ(argb_at(stale, 15, dot_y), stale_dot_color);
    const PixelBuffer off =
        compose_frame(snapshot_of(host_settings(), test::fresh_reading(5, 1)), LayerMode::Full, 0);
    for (std::uint32_t dot : {fresh_dot_color, stale_dot_color})
        EXPECT_NE(argb_at(off, 15, dot_y), dot) << "no dot without the strip";
}

TEST(RenderPixels, ClassicAccentBar) {
    const auto settings = host_settings([](obs_data_t* d) { obs_data_set_string(d, "skin", "Classic"); });
    const PixelBuffer frame =
        compose_frame(snapshot_of(settings, test::fresh_reading(1, 1)), LayerMode::Full, 0);
    for (int y : {8, 9}) {
        EXPECT_EQ(argb_at(frame, 100, y), 0xFFED777Bu);
        EXPECT_EQ(argb_at(frame, 500, y), 0xFF74D89Bu);
        EXPECT_EQ(argb_at(frame, 800, y), 0xFF6EB8FFu);
    }
    // Under the bar: the panel's own background, not the accent.
    EXPECT_NE(argb_at(frame, 100, 100), 0xFFED777Bu);
    EXPECT_EQ(argb_at(frame, 5, 60), 0u) << "left of the first tile";
}

TEST(RenderPixels, TransparentBackgroundHidesThePremiumPanel) {
    const auto settings = host_settings([](obs_data_t* d) { obs_data_set_int(d, "background", 0x00201810); });
    const FrameGeometry g = frame_geometry(settings, Reading{});
    for (double phase : {0.0, 4.2}) {
        const PixelBuffer frame =
            compose_frame(snapshot_of(settings, test::fresh_reading(1, 1)), LayerMode::Background, phase);
        EXPECT_TRUE(
            std::all_of(frame.bytes.begin(), frame.bytes.end(), [](std::uint8_t b) { return b == 0; }));
        EXPECT_EQ(frame.height, g.height);
    }
    const PixelBuffer opaque =
        compose_frame(snapshot_of(host_settings(), Reading{}), LayerMode::Background, 0);
    EXPECT_GE(argb_at(opaque, 160, 60) >> 24, 0xEEu);
}

TEST(RenderPixels, ValueColourShowsFreshness) {
    const auto settings = host_settings();
    const FrameGeometry g = frame_geometry(settings, Reading{});
    const RectF tile = tile_rect(g, 0);
    const RectF value_box{tile.x + 14, 43, tile.w - 28, static_cast<float>(g.value_box + 12)};
    const PixelBuffer fresh =
        compose_frame(snapshot_of(settings, test::fresh_reading(12, 1)), LayerMode::Full, 0);
    EXPECT_TRUE(box_contains_color(fresh, value_box, 0xFFED777B));
    EXPECT_FALSE(box_contains_color(fresh, value_box, stale_value_color));
    const PixelBuffer stale =
        compose_frame(snapshot_of(settings, test::stale_reading(12, 1)), LayerMode::Full, 0);
    EXPECT_TRUE(box_contains_color(stale, value_box, stale_value_color));
    EXPECT_FALSE(box_contains_color(stale, value_box, 0xFFED777B));
}

// Background with Foreground over it is the Full frame, for both skins.
TEST(RenderPixels, LayersAddUpToTheFullFrame) {
    for (const char* skin : {"DarkPremium", "Classic"}) {
        const auto settings = host_settings([&](obs_data_t* d) {
            obs_data_set_string(d, "skin", skin);
            obs_data_set_bool(d, "show_status", true);
            obs_data_set_bool(d, "show_setpoints", true);
        });
        Reading reading = test::fresh_reading(12.3, 0.75);
        reading.set_voltage = 12;
        const RenderSnapshot snapshot = snapshot_of(settings, reading, test::wavy_history(600, 50));
        PixelBuffer layered = compose_layer(snapshot, LayerMode::Background, 3.7, nullptr);
        overlay_layer(layered, compose_layer(snapshot, LayerMode::Foreground, 0, nullptr));
        to_straight_alpha(layered);
        const PixelBuffer full = compose_frame(snapshot, LayerMode::Full, 3.7);
        ASSERT_EQ(layered.height, full.height);
        int worst = 0;
        for (int y = 0; y < full.height; ++y)
            for (int x = 0; x < full.width; ++x)
                worst = std::max(
                    worst, test::largest_channel_difference(argb_at(layered, x, y), argb_at(full, x, y)));
        EXPECT_LE(worst, 1) << skin;
    }
}

int count_far_pixels(const PixelBuffer& a, const PixelBuffer& b) {
    int far = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            far += test::largest_channel_difference(argb_at(a, x, y), argb_at(b, x, y)) > 8;
    return far;
}

// Readings that jump across the whole scale from sample to sample: a trace of
// steep zigzags, the hardest case for the render thread's trace bands.
History noisy_history(int count, double span_s) {
    History h = test::wavy_history(count, span_s);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> spread(-1, 1);
    test::edit_samples(h, [&](std::vector<HistorySample>& samples) {
        for (HistorySample& sample : samples) {
            sample.voltage = 10 + 2 * spread(random);
            sample.current = 0.5 + 0.3 * spread(random);
        }
    });
    return h;
}

// A dense smooth history whose last few samples step to new values, as when
// the output is switched or a setpoint changes.
History stepped_history(double voltage, double current) {
    History h = test::wavy_history(6000, 60);
    test::edit_samples(h, [&](std::vector<HistorySample>& samples) {
        for (std::size_t i = samples.size() - 40; i < samples.size(); ++i) {
            samples[i].voltage = voltage;
            samples[i].current = current;
        }
    });
    return h;
}

// A history with a 5-second hole, which breaks both traces.
History gapped_history() {
    History h = test::wavy_history(600, 60);
    const Nanos start = h.samples.front().sampled_at;
    test::edit_samples(h, [&](std::vector<HistorySample>& samples) {
        std::erase_if(samples, [&](const HistorySample& sample) {
            return sample.sampled_at > start + 20'000'000'000 && sample.sampled_at < start + 25'000'000'000;
        });
    });
    return h;
}

// Values that send the traces below the plot and off the frame.
History off_scale_history() {
    History h = test::wavy_history(400, 60);
    test::edit_samples(h, [](std::vector<HistorySample>& samples) {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i].voltage = i % 50 == 0 ? -30 : samples[i].voltage;
            samples[i].current = i % 70 == 0 ? -0.4 : samples[i].current;
        }
    });
    return h;
}

// A wavy history whose largest value is `peak` (unless it is 0), and the same
// history with samples here and there replaced by readings far below the scale
// or no number at all; the largest value, and so the scales, stay the same.
struct TameAndHostile {
    History tame;
    History hostile;
};

TameAndHostile off_scale_pair(double peak) {
    TameAndHostile pair{test::wavy_history(600, 60), {}};
    if (peak != 0)
        test::edit_samples(pair.tame, [&](std::vector<HistorySample>& samples) {
            samples[300].voltage = samples[300].current = peak;
        });
    pair.hostile = pair.tame;
    constexpr double values[] = {-30,
                                 -1e6,
                                 -1e300,
                                 std::numeric_limits<double>::lowest(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()};
    std::size_t next = 0;
    test::edit_samples(pair.hostile, [&](std::vector<HistorySample>& samples) {
        for (std::size_t i = 17; i < samples.size(); i += 37) {
            samples[i].voltage = values[next++ % std::size(values)];
            samples[i].current = values[next++ % std::size(values)];
        }
    });
    return pair;
}

void expect_close_to_plain(FrameRenderer& renderer, const RenderSnapshot& snapshot, bool changed,
                           double phase, const std::string& what) {
    const PixelBuffer fast = renderer.draw(snapshot, changed, phase);
    const PixelBuffer plain = compose_frame(snapshot, LayerMode::Full, phase);
    ASSERT_EQ(fast.height, plain.height) << what;
    const test::BlocksOff off = test::blocks_off(fast, plain);
    EXPECT_EQ(off.count, 0) << what << " at phase " << phase << ", the first block at " << off.first_x << ","
                            << off.first_y;
}

// The render thread's cached panels and texts, trace bands, reused buffers and
// partial straight-alpha conversion look like the plain drawing.
TEST(RenderPixels, FastPathMatchesPlainDrawing) {
    using Edit = void (*)(obs_data_t*);
    struct Case {
        const char* what;
        Edit edit;
        History history;
        Reading reading;
    };
    Reading with_setpoints = test::fresh_reading(12.3, 0.75);
    with_setpoints.set_voltage = 12;
    with_setpoints.set_current = 0.8;
    Reading with_panel = test::fresh_reading(12.3, 0.75);
    with_panel.panel = {Regulation::cc, Protection::none, 31.0, 24.0, 0.125, 1.5};
    Reading tripped = test::fresh_reading(0, 0);
    tripped.output_on = false;
    tripped.panel.protection = Protection::ocp;
    const Case cases[] = {
        {"dense premium", [](obs_data_t* d) { obs_data_set_bool(d, "show_status", true); },
         test::wavy_history(6000, 60), test::fresh_reading(12.3, 0.75)},
        {"sparse premium", [](obs_data_t*) {}, test::wavy_history(300, 60), test::fresh_reading(12.3, 0.75)},
        {"dense classic",
         [](obs_data_t* d) {
             obs_data_set_string(d, "skin", "Classic");
             obs_data_set_bool(d, "show_status", true);
         },
         test::wavy_history(6000, 60), test::fresh_reading(12.3, 0.75)},
        {"noisy readings", [](obs_data_t*) {}, noisy_history(6000, 60), test::fresh_reading(12.3, 0.75)},
        {"gap in the history", [](obs_data_t*) {}, gapped_history(), test::fresh_reading(12.3, 0.75)},
        {"small step in a dense trace", [](obs_data_t*) {}, stepped_history(12.2, 0.42),
         test::fresh_reading(12.2, 0.42)},
        {"tall step in a dense trace", [](obs_data_t*) {}, stepped_history(5, 0.05),
         test::fresh_reading(5, 0.05)},
        {"values off the plot", [](obs_data_t*) {}, off_scale_history(), test::fresh_reading(12.3, 0.75)},
        {"values far off the plot", [](obs_data_t*) {}, off_scale_pair(0).hostile,
         test::fresh_reading(12.3, 0.75)},
        {"values far off a huge scale", [](obs_data_t*) {}, off_scale_pair(1e300).hostile,
         test::fresh_reading(12.3, 0.75)},
        {"setpoints and status",
         [](obs_data_t* d) {
             obs_data_set_bool(d, "show_setpoints", true);
             obs_data_set_bool(d, "show_status", true);
         },
         test::wavy_history(2000, 60), with_setpoints},
        {"stale reading", [](obs_data_t* d) { obs_data_set_bool(d, "show_status", true); },
         test::wavy_history(2000, 60), test::stale_reading(12.3, 0.75)},
        {"graph only", [](obs_data_t* d) { obs_data_set_string(d, "layout", "graph"); },
         test::wavy_history(6000, 60), test::fresh_reading(12.3, 0.75)},
        {"tiles only", [](obs_data_t* d) { obs_data_set_string(d, "layout", "tiles"); }, History{},
         test::fresh_reading(12.3, 0.75)},
        {"one wide tile",
         [](obs_data_t* d) {
             obs_data_set_bool(d, "show_v", false);
             obs_data_set_bool(d, "show_w", false);
         },
         test::wavy_history(6000, 60), test::fresh_reading(12.3, 0.75)},
        {"transparent background", [](obs_data_t* d) { obs_data_set_int(d, "background", 0x00201810); },
         test::wavy_history(600, 60), test::fresh_reading(12.3, 0.75)},
        {"still waves", [](obs_data_t* d) { obs_data_set_bool(d, "animated_waves", false); },
         test::wavy_history(6000, 60), test::fresh_reading(12.3, 0.75)},
        {"front panel",
         [](obs_data_t* d) {
             for (const char* name : {"show_status", "show_regulation", "show_energy", "show_supply_details"})
                 obs_data_set_bool(d, name, true);
         },
         test::wavy_history(2000, 60), with_panel},
        {"protection trip, classic", [](obs_data_t* d) { obs_data_set_string(d, "skin", "Classic"); },
         test::wavy_history(2000, 60), tripped},
    };
    for (const Case& c : cases) {
        const RenderSnapshot snapshot = snapshot_of(host_settings(c.edit), c.reading, c.history);
        FrameRenderer renderer;
        for (double phase : {0.0, 1.3, 2.9})
            expect_close_to_plain(renderer, snapshot, phase == 0.0, phase, c.what);
    }
}

// One renderer through changes of colour, size, skin and layout: every cached
// element and reused buffer follows, and no part of an earlier frame stays.
TEST(RenderPixels, FastPathFollowsChanges) {
    FrameRenderer renderer;
    RenderSnapshot snapshot =
        snapshot_of(host_settings([](obs_data_t* d) { obs_data_set_bool(d, "show_status", true); }),
                    test::fresh_reading(12.3, 0.75), test::wavy_history(3000, 60));
    double phase = 0;
    const auto step = [&](const std::string& what) {
        phase += 0.7;
        expect_close_to_plain(renderer, snapshot, true, phase, what);
        expect_close_to_plain(renderer, snapshot, false, phase + 0.05, what + ", next tick");
    };
    step("start");
    snapshot.settings.colors[0] = 0xFF00FF00;
    step("new voltage colour");
    snapshot.settings.background = 0x80402010;
    step("new background");
    snapshot.settings.fonts[1].size = 120;
    step("taller tiles");
    snapshot.settings.show_setpoints = true;
    snapshot.display.set_voltage = 5;
    step("setpoint line");
    snapshot.display = test::stale_reading(12.3, 0.75);
    step("stale");
    snapshot.display = test::fresh_reading(3.3, 0.02);
    snapshot.history = noisy_history(1000, 60);
    step("fresh again, noisy history");
    snapshot.settings.premium_skin = false;
    step("classic");
    snapshot.settings.premium_skin = true;
    snapshot.settings.show = {false, true, true};
    step("two tiles");
    snapshot.settings.graph = false;
    step("no graph");
}

// Pixels that differ between two frames of the same size, inside and outside a rectangle.
struct Differences {
    int inside = 0;
    int outside = 0;
    int first_x = -1;  // the first outside
    int first_y = -1;
};

Differences differences(const PixelBuffer& a, const PixelBuffer& b, PixelRect inside) {
    Differences d;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (argb_at(a, x, y) == argb_at(b, x, y))
                continue;
            if (x >= inside.left && x < inside.right && y >= inside.top && y < inside.bottom) {
                ++d.inside;
            } else if (d.outside++ == 0) {
                d.first_x = x;
                d.first_y = y;
            }
        }
    return d;
}

// Readings far below the scale, or no number at all, change nothing outside the
// graph's panel: a negative reading shows below the plot's bottom, and the
// traces are cut at the panel's edges, in the plain drawing and on the render
// thread.
// The front panel's marks and lines change with each reading; the kept texts of the
// render thread follow them and leave nothing of the previous state behind.
TEST(RenderPixels, FastPathFollowsTheFrontPanel) {
    const SourceSettings settings = host_settings([](obs_data_t* d) {
        for (const char* name : {"show_status", "show_regulation", "show_energy", "show_supply_details"})
            obs_data_set_bool(d, name, true);
    });
    const History history = test::wavy_history(600, 60);
    FrameRenderer renderer;
    const std::vector<FrontPanel> panels = {
        {Regulation::cv, Protection::none, 30.0, 24.0, 0.001, 0.012},
        {Regulation::cc, Protection::none, 31.0, 24.0, 0.002, 0.024},
        {Regulation::unknown, Protection::none, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {Regulation::cc, Protection::none, 31.0, 23.9, 1.5, 18.0},
    };
    int step = 0;
    for (const FrontPanel& panel : panels) {
        Reading r = test::fresh_reading(12.3, 0.75);
        r.panel = panel;
        expect_close_to_plain(renderer, snapshot_of(settings, r, history), true, 0.5,
                              "step " + std::to_string(step++));
    }
    // A trip, then the output on again.
    Reading tripped = test::fresh_reading(0, 0);
    tripped.output_on = false;
    tripped.panel.protection = Protection::ocp;
    expect_close_to_plain(renderer, snapshot_of(settings, tripped, history), true, 0.5, "tripped");
    expect_close_to_plain(renderer, snapshot_of(settings, test::fresh_reading(12.3, 0.75), history), true,
                          0.5, "on again");
}

TEST(RenderPixels, OffScaleReadingsStayInsideTheGraph) {
    struct Case {
        const char* what;
        double peak;
        bool visible;  // whether the hostile readings show inside the plot
    };
    const Case cases[] = {
        {"usual scale", 0, true},
        {"huge scale", 1e300, true},
        {"scale beyond the largest double", std::numeric_limits<double>::max(), false},
        {"infinite peak", std::numeric_limits<double>::infinity(), false},
    };
    const SourceSettings settings =
        host_settings([](obs_data_t* d) { obs_data_set_bool(d, "show_status", true); });
    // Stale from the start, so that it cannot turn stale between the frames compared.
    const Reading reading = test::stale_reading(12.3, 0.75);
    const int graph_top = frame_geometry(settings, reading).graph_top;
    const PixelRect panel{10, graph_top, 950, graph_top + 252};
    const PixelRect below_plot{10, graph_top + 222, 950, graph_top + 252};
    const auto check = [&](const PixelBuffer& tame, const PixelBuffer& hostile, const Case& c,
                           const std::string& how) {
        ASSERT_EQ(tame.height, hostile.height);
        const Differences d = differences(tame, hostile, panel);
        EXPECT_EQ(d.outside, 0) << c.what << ", " << how << ", the first at " << d.first_x << ","
                                << d.first_y;
        if (c.visible) {
            EXPECT_GT(differences(tame, hostile, below_plot).inside, 0)
                << c.what << ", " << how << ": negative readings show below the plot";
        }
    };
    for (const Case& c : cases) {
        const TameAndHostile pair = off_scale_pair(c.peak);
        const RenderSnapshot tame = snapshot_of(settings, reading, pair.tame);
        const RenderSnapshot hostile = snapshot_of(settings, reading, pair.hostile);
        check(compose_frame(tame, LayerMode::Full, 1.3), compose_frame(hostile, LayerMode::Full, 1.3), c,
              "plain");
        FrameRenderer tame_renderer, hostile_renderer;
        for (const double phase : {1.3, 1.35}) {
            const bool changed = phase == 1.3;
            const PixelBuffer tame_frame = tame_renderer.draw(tame, changed, phase);
            check(tame_frame, hostile_renderer.draw(hostile, changed, phase), c,
                  changed ? "render thread" : "render thread, next tick");
        }
    }
}

// A history whose current steps down halfway from 0.6 A to `then`: the
// scale and the time labels stay, and the trace's rows reach down to `then`.
History step_down_history(double then) {
    History h = test::wavy_history(1200, 60);
    test::edit_samples(h, [&](std::vector<HistorySample>& samples) {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i].voltage = 12;
            samples[i].current = i < samples.size() / 2 ? 0.6 : then;
        }
    });
    return h;
}

// Frame after frame of new readings, the render thread draws its kept layer
// again only where the traces were and are: what it shows must be exactly what
// a renderer drawing everything anew shows, watermark and all.
TEST(RenderPixels, KeptLayerEqualsOneDrawnAnew) {
    RenderSnapshot snapshot = snapshot_of(host_settings([](obs_data_t* d) {
                                              obs_data_set_bool(d, "show_status", true);
                                              obs_data_set_bool(d, "watermark", true);
                                          }),
                                          test::fresh_reading(12.3, 0.75), test::wavy_history(1200, 60));
    FrameRenderer kept;
    double phase = 0;
    const auto expect_as_drawn_anew = [&](const std::string& what) {
        phase += 0.05;
        const PixelBuffer again = kept.draw(snapshot, true, phase);
        FrameRenderer anew;
        EXPECT_EQ(again.bytes, anew.draw(snapshot, true, phase).bytes) << what;
        // An animation tick in between changes nothing below the tiles either.
        const PixelBuffer tick = kept.draw(snapshot, false, phase + 0.025);
        FrameRenderer tick_anew;
        EXPECT_EQ(tick.bytes, tick_anew.draw(snapshot, true, phase + 0.025).bytes) << what << ", tick";
    };
    // The window slides on; now and then a new top moves the scale, and the
    // current jumps between the bottom of the plot and the watermark.
    for (int step = 0; step < 16; ++step) {
        History& history = snapshot.history;
        const double voltage = step % 13 == 12 ? 14.0 + step * 0.1 : 12 + 0.3 * (step % 3);
        const double current = step % 4 < 2 ? 0.05 : 0.4;
        history.samples.pop_front();
        history.samples.push_back({voltage, current, history.samples.back().sampled_at + 50'000'000});
        history.started_at = history.samples.front().sampled_at;
        snapshot.display.voltage = voltage;
        snapshot.display.current = current;
        expect_as_drawn_anew("new reading " + std::to_string(step));
    }
    // The trace leaves rows it covered (they get the bare backdrop again), and
    // the edge of the rows laid anew sweeps down through the watermark.
    for (double then : {0.55, 0.45, 0.55, 0.4, 0.55, 0.35, 0.55, 0.3, 0.55, 0.25, 0.55, 0.2}) {
        snapshot.history = step_down_history(then);
        expect_as_drawn_anew("current stepping down to " + std::to_string(then));
    }
}

// A graph backdrop that changes is drawn anew on the kept layer's own rows,
// over whatever the last frame left there, and the rows kept of it are laid
// again in later frames: each frame must be exactly what a renderer drawing
// everything anew shows. The window slides past whole seconds (new time
// labels), new tops move the scales, the graph moves down and back up, and
// its titles change language.
TEST(RenderPixels, ChangedBackdropsEqualOnesDrawnAnew) {
    RenderSnapshot snapshot =
        snapshot_of(host_settings([](obs_data_t* d) { obs_data_set_bool(d, "watermark", true); }),
                    test::fresh_reading(12.3, 0.75), test::wavy_history(600, 30));
    snapshot.settings.seconds = 20;
    FrameRenderer kept;
    double phase = 0;
    for (int step = 0; step < 24; ++step) {
        History& history = snapshot.history;
        const double voltage = step % 6 == 5 ? 13.5 + step * 0.2 : 12 + 0.1 * (step % 3);
        const double current = step % 9 == 8 ? 1.1 : 0.3 + 0.05 * (step % 4);
        // The series keeps its start, so the window's first second moves on.
        history.samples.pop_front();
        history.samples.push_back({voltage, current, history.samples.back().sampled_at + 350'000'000});
        snapshot.display.voltage = voltage;
        snapshot.display.current = current;
        if (step == 8 || step == 14)
            snapshot.settings.show_status = !snapshot.settings.show_status;
        if (step == 18)
            snapshot.settings.language = snapshot.settings.language == "en" ? "pl" : "en";
        const std::string what = "step " + std::to_string(step);
        phase += 0.05;
        FrameRenderer anew;
        EXPECT_EQ(kept.draw(snapshot, true, phase).bytes, anew.draw(snapshot, true, phase).bytes) << what;
        FrameRenderer tick_anew;
        EXPECT_EQ(kept.draw(snapshot, false, phase + 0.02).bytes,
                  tick_anew.draw(snapshot, true, phase + 0.02).bytes)
            << what << ", tick";
    }
}

// Every premultiplied pixel turns back into straight alpha as c × 255 / a
// (within a level: the division is done in fixed point), channel by channel;
// the partial conversion converts exactly the pixels that changed since it
// last looked.
TEST(RenderPixels, StraightAlphaOfEveryLevel) {
    PixelBuffer premultiplied(256, 256);
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            std::uint8_t* p = premultiplied.bytes.data() + (static_cast<std::size_t>(a) * 256 + c) * 4;
            p[0] = static_cast<std::uint8_t>(c);
            p[1] = static_cast<std::uint8_t>(std::min(a, 255 - c));
            p[2] = static_cast<std::uint8_t>(a - c / 2 > 0 ? a - c / 2 : 0);
            p[3] = static_cast<std::uint8_t>(a);
        }
    const auto expected = [](int channel, int a) {
        if (a == 0 || a == 255)
            return channel;
        return std::min(255, static_cast<int>(std::lround(channel * 255.0 / a)));
    };
    PixelBuffer straight = premultiplied;
    to_straight_alpha(straight);
    int wrong = 0;
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            const std::size_t at = (static_cast<std::size_t>(a) * 256 + c) * 4;
            for (std::size_t k = 0; k < 3; ++k)
                wrong += std::abs(straight.bytes[at + k] - expected(premultiplied.bytes[at + k], a)) > 1;
            wrong += straight.bytes[at + 3] != a;
        }
    EXPECT_EQ(wrong, 0);

    PixelBuffer seen, partial;
    update_straight_alpha(premultiplied, 0, 256, seen, partial);
    EXPECT_EQ(partial.bytes, straight.bytes);
    // One changed pixel is converted anew; the others keep what they had.
    premultiplied.bytes[(100 * 256 + 7) * 4] = 3;
    partial.bytes[(200 * 256 + 9) * 4] = 77;  // not changed in the source: left alone
    update_straight_alpha(premultiplied, 0, 256, seen, partial);
    EXPECT_NEAR(partial.bytes[(100 * 256 + 7) * 4], expected(3, 100), 1);
    EXPECT_EQ(partial.bytes[(200 * 256 + 9) * 4], 77);
}

// Overlaying four pixels at a time gives what blend_over gives pixel by pixel,
// for every front alpha (a fully transparent front keeps the back even when
// its colour bytes are not zero), over blocks and their ragged ends alike.
TEST(RenderPixels, OverlayEqualsBlendingPixelByPixel) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    const auto premultiplied = [&](int a) {
        std::uint32_t pixel = static_cast<std::uint32_t>(a) << 24;
        for (int shift = 0; shift < 24; shift += 8)
            pixel |= static_cast<std::uint32_t>(byte(random) * a / 255) << shift;
        return pixel;
    };
    PixelBuffer back(61, 256), front(61, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 61; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * 61 + static_cast<std::size_t>(x)) * 4;
            const std::uint32_t b = premultiplied(byte(random));
            // Row y holds front alpha y; every seventh pixel is left empty or
            // transparent with stray colour bytes.
            std::uint32_t f = premultiplied(y);
            if (x % 7 == 3)
                f = 0;
            else if (x % 7 == 5)
                f = 0x00102030u;
            std::memcpy(back.bytes.data() + at, &b, 4);
            std::memcpy(front.bytes.data() + at, &f, 4);
        }
    PixelBuffer expected = back;
    for (std::size_t at = 0; at < expected.bytes.size(); at += 4) {
        std::uint32_t f, b;
        std::memcpy(&f, front.bytes.data() + at, 4);
        std::memcpy(&b, expected.bytes.data() + at, 4);
        if (f >> 24 != 0)
            b = blend_over(f, b);
        std::memcpy(expected.bytes.data() + at, &b, 4);
    }
    overlay_layer(back, front);
    EXPECT_EQ(back.bytes, expected.bytes);
}

// On pixels nothing was drawn on, laying a buffer down as it is looks the same
// as compositing it, also where it hangs over the canvas's edges.
TEST(RenderPixels, CopiedPixelsMatchCompositedOnes) {
    PixelBuffer image(30, 20);
    for (std::size_t i = 0; i < image.bytes.size(); i += 4) {
        const auto a = static_cast<std::uint8_t>(i * 7 % 256);
        image.bytes[i + 3] = a;
        image.bytes[i] = image.bytes[i + 1] = image.bytes[i + 2] = static_cast<std::uint8_t>(a / 2);
    }
    for (const auto& [x, y] : {std::pair{5, 4}, std::pair{-10, -5}, std::pair{50, 35}}) {
        PixelBuffer composited(64, 48), copied(64, 48);
        {
            Canvas canvas(composited);
            canvas.draw_pixels(image, x, y);
        }
        {
            Canvas canvas(copied);
            canvas.copy_pixels(image, x, y);
        }
        EXPECT_EQ(copied.bytes, composited.bytes) << x << "," << y;
    }
}

TEST(RenderPixels, SwitchingToClassicDropsTheForegroundLayer) {
    FrameRenderer renderer;
    RenderSnapshot snapshot = snapshot_of(host_settings(), test::fresh_reading(1, 1));
    renderer.draw(snapshot, true, 0);
    EXPECT_TRUE(renderer.has_foreground());
    snapshot.settings.premium_skin = false;
    const PixelBuffer classic = renderer.draw(snapshot, true, 0);
    EXPECT_FALSE(renderer.has_foreground());
    EXPECT_EQ(count_far_pixels(classic, compose_frame(snapshot, LayerMode::Full, 0)), 0);
}

class TextPixels : public testing::Test {
protected:
    PixelBuffer draw(std::string_view text, float size, RectF box, bool through_draw_text) {
        PixelBuffer pixels(400, 60);
        Canvas canvas(pixels);
        Surface surface{canvas};
        if (through_draw_text)
            draw_text(surface, text, "Segoe UI", size, 0, 0xFFFFFFFF, box);
        else
            canvas.draw_text_line({"Segoe UI", size}, text, box, 0xFFFFFFFF);
        return pixels;
    }
};

TEST_F(TextPixels, TextThatFitsKeepsItsSize) {
    const RectF box{5, 5, 300, 40};
    const PixelBuffer drawn = draw("NAPIĘCIE", 13, box, true);
    EXPECT_EQ(drawn.bytes, draw("NAPIĘCIE", 13, box, false).bytes);
    EXPECT_GT(rightmost_ink(drawn), 5);
}

TEST_F(TextPixels, WideTextShrinksToTheBox) {
    const std::string text = "12.345 V";
    const float natural = measure_text_line({"Segoe UI", 40}, text);
    const RectF box{5, 5, natural * 0.6f, 50};
    PixelBuffer scratch(1, 1);
    Canvas scratch_canvas(scratch);
    Surface measuring{scratch_canvas};
    // The rule's size, or a little less where hinting left that one a pixel too wide.
    const float size = size_in_box(measuring, {"Segoe UI", 40}, text, box.w);
    EXPECT_LE(size, 40 * 0.6f);
    EXPECT_GT(size, 40 * 0.6f - 2);
    EXPECT_LE(measure_text_line({"Segoe UI", size}, text), box.w) << "the whole line fits, unit included";
    const PixelBuffer drawn = draw(text, 40, box, true);
    EXPECT_EQ(drawn.bytes, draw(text, size, box, false).bytes);
    EXPECT_LE(rightmost_ink(drawn), static_cast<int>(box.x + box.w));
}

TEST_F(TextPixels, TenPixelFloorThenEllipsis) {
    const std::string text = "Brak poprawnej odpowiedzi RIDEN — sprawdź adres Modbus i model";
    const RectF box{5, 5, 80, 30};
    const PixelBuffer drawn = draw(text, 40, box, true);
    EXPECT_EQ(drawn.bytes, draw(text, 10, box, false).bytes);
    const int right = rightmost_ink(drawn);
    EXPECT_LE(right, 5 + 80);
    EXPECT_GT(right, 5 + 60) << "the ellipsis ends the line near the box's edge";
    // Without the cut the text would run far beyond the box.
    EXPECT_GT(rightmost_ink(draw(text, 10, {5, 5, 390, 30}, false)), 200);
}

// A thread keeps its text layout from one text to the next: what one text
// set (a cut to its box, its face and size) never reaches the next.
TEST_F(TextPixels, TextsDoNotDependOnTheOnesBefore) {
    const std::string cut = "Brak poprawnej odpowiedzi RIDEN — sprawdź adres Modbus i model";
    const std::string text = "12.345 V Oczekiwanie";
    const RectF box{5, 5, 390, 40};
    PixelBuffer fresh;
    float fresh_width = 0;
    std::thread([&] {
        fresh = draw(text, 20, box, false);
        fresh_width = measure_text_line({"Segoe UI", 20}, text);
    }).join();
    draw(cut, 10, {5, 5, 80, 30}, false);
    EXPECT_EQ(measure_text_line({"Segoe UI", 20}, text), fresh_width) << "measured after a cut text";
    (void)measure_text_line({"DejaVu Sans Mono", 33, true, true}, cut);
    EXPECT_EQ(draw(text, 20, box, false).bytes, fresh.bytes) << "drawn after another face";
}

TEST_F(TextPixels, MissingFaceFallsBack) {
    EXPECT_EQ(resolve_font_family("No Such Face 12345"), resolve_font_family("Segoe UI"));
    EXPECT_EQ(resolve_font_family(""), resolve_font_family("Segoe UI"));
    EXPECT_EQ(resolve_font_family("DejaVu Sans Mono"), "DejaVu Sans Mono");
}

// Letters of the translated texts come out as glyphs, not as boxes of missing characters.
TEST_F(TextPixels, NationalLettersHaveGlyphs) {
    for (const char* text : {"ĄĘŚŻŹŁĆŃÓ", "НАПРУГА Її", "Điện áp Dòng điện", "ăâđêôơư ỳỹ"}) {
        const float natural = measure_text_line({"Segoe UI", 20}, text);
        EXPECT_GT(natural, 20) << text;
        EXPECT_GT(rightmost_ink(draw(text, 20, {5, 5, 390, 40}, false)), 20) << text;
    }
}

}  // namespace
}  // namespace tensimo
