// Render threads that show the same picture share its Foreground layer: what
// each of them outputs is exactly what it would draw alone, and only the same
// look drawn from the same readings is shared.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "render/frame_renderer.hpp"
#include "render/fast/shared_foreground.hpp"
#include "render/look/shown_look.hpp"
#include "render_support.hpp"

namespace tensimo {
namespace {

RenderSnapshot default_snapshot() {
    return {test::host_settings(), test::fresh_reading(12.3, 0.75), test::wavy_history(3000, 60)};
}

// The worker's next reading: one more sample, the oldest dropped; the series
// keeps the start it was recorded from.
void next_reading(RenderSnapshot& s, double voltage, double current) {
    History& h = s.history;
    h.samples.pop_front();
    h.samples.push_back({voltage, current, h.samples.back().sampled_at + 50'000'000});
    s.display.voltage = voltage;
    s.display.current = current;
}

// Asks for the layer of a snapshot as a renderer does.
SharedForegrounds::Ticket take(SharedForegrounds& shared, std::uint64_t member, const RenderSnapshot& s) {
    const Nanos now = steady_now();
    const SourceSettings look = look_of(s.settings, s.display);
    return shared.take(member, look, shown_of(s.display, look, now), s.history, now);
}

PixelBuffer drawn_alone(const RenderSnapshot& snapshot, double phase) {
    FrameRenderer alone;
    return alone.draw(snapshot, true, phase);
}

// A main source and a follower of the same look, on their own phases, through
// new readings, ticks and looks that show more or less: the follower takes the
// main source's layers and both output what each would draw alone.
TEST(RenderShared, SharedFramesEqualFramesDrawnAlone) {
    using Edit = void (*)(RenderSnapshot&);
    struct Case {
        const char* what;
        Edit edit;
    };
    const Case cases[] = {
        {"defaults", [](RenderSnapshot&) {}},
        {"status and setpoints",
         [](RenderSnapshot& s) {
             s.settings.show_status = true;
             s.settings.show_setpoints = true;
             s.display.set_voltage = 12;
             s.display.set_current = 0.8;
         }},
        {"stale reading",
         [](RenderSnapshot& s) {
             s.settings.show_status = true;
             s.display = test::stale_reading(12.3, 0.75);
         }},
        {"two tiles, watermark off",
         [](RenderSnapshot& s) {
             s.settings.show = {false, true, true};
             s.settings.watermark = false;
         }},
    };
    for (const Case& c : cases) {
        SharedForegrounds shared;
        FrameRenderer main(shared), follower(shared);
        RenderSnapshot main_s = default_snapshot();
        c.edit(main_s);
        // A follower gets the main source's reading with its colours, and has
        // its own way of getting readings; neither shows in this look.
        // The status strip names the connection: there two followers of one
        // source share, a main source and its follower do not.
        if (main_s.settings.show_status)
            main_s.settings.follow_source = "main";
        RenderSnapshot follower_s = main_s;
        follower_s.settings.follow_source = "main";
        follower_s.settings.interval = 250;
        follower_s.display.color_codes = {"#ED777B", "#74D89B", "#6EB8FF"};
        follower_s.display.control_session = "other";
        for (int step = 0; step < 6; ++step) {
            const std::string what = std::string(c.what) + ", reading " + std::to_string(step);
            const double main_phase = 0.05 * step, follower_phase = 0.7 + 0.05 * step;
            EXPECT_EQ(main.draw(main_s, true, main_phase).bytes, drawn_alone(main_s, main_phase).bytes)
                << what;
            EXPECT_EQ(follower.draw(follower_s, true, follower_phase).bytes,
                      drawn_alone(follower_s, follower_phase).bytes)
                << what;
            // A tick in between: the layer shown stays.
            EXPECT_EQ(follower.draw(follower_s, false, follower_phase + 0.025).bytes,
                      drawn_alone(follower_s, follower_phase + 0.025).bytes)
                << what << ", tick";
            const double voltage = 12 + 0.2 * (step % 3), current = step % 2 ? 0.05 : 0.6;
            next_reading(main_s, voltage, current);
            next_reading(follower_s, voltage, current);
        }
        const SharedForegrounds::Counts counts = shared.counts();
        // The main source drew its first frame before the follower was on
        // screen, which then drew that reading's layer itself.
        EXPECT_EQ(counts.drawn, 6u) << c.what << ": one layer per reading";
        EXPECT_EQ(counts.taken, 5u) << c.what << ": the follower took each one";
    }
}

// Sources that share go through changes of look together: taller tiles over
// a frame of the same height, a switch to Classic and back, a shorter frame.
// Nothing of an earlier layer stays in the frame.
TEST(RenderShared, SharedFramesFollowChanges) {
    SharedForegrounds shared;
    FrameRenderer main(shared), follower(shared);
    RenderSnapshot s = default_snapshot();
    s.settings.show_status = true;
    double phase = 0;
    const auto step = [&](const std::string& what) {
        phase += 0.05;
        main.draw(s, true, phase);
        EXPECT_EQ(follower.draw(s, true, phase + 0.4).bytes, drawn_alone(s, phase + 0.4).bytes) << what;
        EXPECT_EQ(main.draw(s, false, phase + 0.02).bytes, drawn_alone(s, phase + 0.02).bytes) << what;
    };
    step("start");
    next_reading(s, 12.1, 0.3);
    step("new reading");
    // 28 rows more of tiles and 28 fewer of status strip: the same height.
    for (FontSpec& font : s.settings.fonts)
        font.size = 83;
    s.settings.show_status = false;
    step("taller tiles, no status strip");
    s.settings.premium_skin = false;
    step("classic");
    s.settings.premium_skin = true;
    next_reading(s, 12.2, 0.35);
    step("premium again");
    s.settings.graph = false;
    step("no graph");
}

// A follower whose next tick is coming does not wait for a layer that
// another renderer is still drawing: it shows the layer it took last, at its
// new phase, and looks for the new reading's layer again at its next tick,
// drawing it itself once the other renderer gave up.
TEST(RenderShared, TickingFollowerShowsItsLastLayerMeanwhile) {
    SharedForegrounds shared;
    FrameRenderer main(shared), follower(shared);
    const RenderSnapshot before = default_snapshot();
    main.draw(before, true, 0.1, true);
    EXPECT_EQ(follower.draw(before, true, 0.5, true).bytes, drawn_alone(before, 0.5).bytes);

    RenderSnapshot after = before;
    next_reading(after, 12.7, 0.9);
    // Some third renderer of the look draws the new reading's layer and has
    // not finished it.
    const std::uint64_t slow = new_renderer_id();
    SharedForegrounds::Ticket drawing = take(shared, slow, after);
    ASSERT_TRUE(drawing.to_draw);

    EXPECT_EQ(follower.draw(after, true, 0.55, true).bytes, drawn_alone(before, 0.55).bytes)
        << "the layer taken last, at the new phase";
    EXPECT_EQ(follower.draw(after, false, 0.6, true).bytes, drawn_alone(before, 0.6).bytes)
        << "still being drawn at the next tick";
    shared.finish(drawing.to_draw, false);
    EXPECT_EQ(follower.draw(after, false, 0.65, true).bytes, drawn_alone(after, 0.65).bytes)
        << "given up by the other renderer: drawn here";
    EXPECT_EQ(follower.draw(after, false, 0.7, true).bytes, drawn_alone(after, 0.7).bytes);

    // Taller tiles and no status strip give a frame as tall, cut differently,
    // where the layer shown last does not fit: the follower waits for the new
    // one and draws it itself once the other renderer took too long.
    RenderSnapshot status = after;
    status.settings.show_status = true;
    main.draw(status, true, 0.3, true);
    EXPECT_EQ(follower.draw(status, true, 0.75, true).bytes, drawn_alone(status, 0.75).bytes);
    RenderSnapshot retiled = status;
    for (FontSpec& font : retiled.settings.fonts)
        font.size = 83;
    retiled.settings.show_status = false;
    main.draw(retiled, true, 0.35, true);
    next_reading(retiled, 12.9, 1.1);
    drawing = take(shared, slow, retiled);
    ASSERT_TRUE(drawing.to_draw);
    EXPECT_EQ(follower.draw(retiled, true, 0.8, true).bytes, drawn_alone(retiled, 0.8).bytes);
    shared.finish(drawing.to_draw, false);
}

// A second source differing in look, size, language or readings never gets
// the first one's pixels; one differing only in how it gets readings does.
TEST(RenderShared, OnlyTheSameLookAndReadingsAreShared) {
    using Edit = void (*)(RenderSnapshot&);
    struct Case {
        const char* what;
        Edit edit;
        bool shares;
        bool status_strips = false;  // both show the status strip
    };
    const Case cases[] = {
        {"language", [](RenderSnapshot& s) { s.settings.language = "en"; }, false},
        {"voltage colour", [](RenderSnapshot& s) { s.settings.colors[0] = 0xFF00FF00; }, false},
        {"background", [](RenderSnapshot& s) { s.settings.background = 0x80402010; }, false},
        {"taller tiles", [](RenderSnapshot& s) { s.settings.fonts[1].size = 120; }, false},
        {"status strip", [](RenderSnapshot& s) { s.settings.show_status = true; }, false},
        {"another port named in the status strip", [](RenderSnapshot& s) { s.settings.com = "/dev/ttyUSB3"; },
         false, true},
        {"following, named in the status strip", [](RenderSnapshot& s) { s.settings.follow_source = "main"; },
         false, true},
        {"another poll interval under the status strip", [](RenderSnapshot& s) { s.settings.interval = 500; },
         true, true},
        {"time span", [](RenderSnapshot& s) { s.settings.seconds = 30; }, false},
        {"decimals", [](RenderSnapshot& s) { s.settings.decimals[2] = 3; }, false},
        {"inherited colours",
         [](RenderSnapshot& s) {
             s.settings.follow_source = "main";
             s.settings.inherit = true;
             s.display.color_codes = {"#FF0000", "#00FF00", "#0000FF"};
         },
         false},
        {"another reading", [](RenderSnapshot& s) { s.display.current = 0.7501; }, false},
        {"a stale reading", [](RenderSnapshot& s) { s.display.sampled_at = steady_now() - 10'000'000'000; },
         false},
        {"one more sample", [](RenderSnapshot& s) { next_reading(s, 12.3, 0.75); }, false},
        {"a sample changed",
         [](RenderSnapshot& s) {
             test::edit_samples(s.history, [](std::vector<HistorySample>& samples) {
                 samples[1500].voltage = std::nextafter(samples[1500].voltage, 0.0);
             });
         },
         false},
        {"another port and poll interval",
         [](RenderSnapshot& s) {
             s.settings.com = "/dev/ttyUSB3";
             s.settings.interval = 500;
             s.settings.animation_fps = 10;
         },
         true},
        {"following without inheriting", [](RenderSnapshot& s) { s.settings.follow_source = "main"; }, true},
    };
    for (const Case& c : cases) {
        SharedForegrounds shared;
        FrameRenderer first(shared), second(shared);
        RenderSnapshot first_s = default_snapshot();
        first_s.settings.show_status = c.status_strips;
        RenderSnapshot second_s = first_s;
        c.edit(second_s);
        // Both draw their look at least once, so that each look is known to be on screen twice
        // when it is.
        first.draw(first_s, true, 0.3);
        const PixelBuffer second_frame = second.draw(second_s, true, 1.1);
        first.draw(first_s, true, 0.35);
        EXPECT_EQ(second.draw(second_s, true, 1.15).bytes, drawn_alone(second_s, 1.15).bytes) << c.what;
        EXPECT_EQ(second_frame.bytes, drawn_alone(second_s, 1.1).bytes) << c.what;
        EXPECT_EQ(shared.counts().taken > 0, c.shares) << c.what;
    }
}

// Several render threads of one look drawing the same readings at once, each
// on its own phase: every frame is the one drawn alone, and what is held stays
// bounded and is let go with the renderers.
TEST(RenderShared, RenderThreadsShareAtOnce) {
    constexpr int threads = 4;
    constexpr int steps = 8;
    std::vector<RenderSnapshot> readings{default_snapshot()};
    for (int step = 1; step < steps; ++step) {
        readings.push_back(readings.back());
        next_reading(readings.back(), 12 + 0.1 * step, 0.4 + 0.02 * step);
    }
    const auto phase_of = [](int thread, int step) { return 0.3 * thread + 0.05 * step; };
    std::vector<std::vector<PixelBuffer>> alone(threads);
    for (int t = 0; t < threads; ++t)
        for (int step = 0; step < steps; ++step)
            alone[t].push_back(drawn_alone(readings[static_cast<std::size_t>(step)], phase_of(t, step)));

    SharedForegrounds shared;
    std::atomic<int> wrong{0};
    {
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t)
            running.emplace_back([&, t] {
                FrameRenderer renderer(shared);
                for (int step = 0; step < steps; ++step) {
                    const PixelBuffer& frame =
                        renderer.draw(readings[static_cast<std::size_t>(step)], true, phase_of(t, step));
                    wrong += frame.bytes != alone[t][static_cast<std::size_t>(step)].bytes;
                }
            });
        for (std::thread& t : running)
            t.join();
    }
    EXPECT_EQ(wrong, 0);
    const SharedForegrounds::Counts counts = shared.counts();
    EXPECT_GT(counts.taken, 0u);
    EXPECT_LE(counts.drawn + counts.taken, std::uint64_t{threads} * steps);
    EXPECT_EQ(counts.held, 0u) << "no renderer is left to draw the look";
    EXPECT_EQ(counts.spare, 0u) << "nor any layer's storage kept for one";
}

// Sources of one look polling supplies of their own never take each other's
// layers, and hold none for each other, nor spare storage once they no longer
// draw the same series.
TEST(RenderShared, OtherSuppliesHoldNoLayers) {
    SharedForegrounds shared;
    FrameRenderer first(shared), second(shared);
    RenderSnapshot a = default_snapshot();
    for (int step = 0; step < 3; ++step) {
        first.draw(a, true, 0.05 * step);
        second.draw(a, true, 0.05 * step + 0.5);
        next_reading(a, 12.5, 0.6 + 0.01 * step);
    }
    ASSERT_GT(shared.counts().taken, 0u);
    RenderSnapshot b = a;
    test::edit_samples(b.history, [](std::vector<HistorySample>& samples) {
        for (HistorySample& sample : samples)
            sample.sampled_at += 7'000'000;
    });
    b.history.started_at += 7'000'000;
    for (int step = 0; step < 6; ++step) {
        EXPECT_EQ(first.draw(a, true, 0.05 * step).bytes, drawn_alone(a, 0.05 * step).bytes);
        EXPECT_EQ(second.draw(b, true, 0.05 * step + 0.5).bytes, drawn_alone(b, 0.05 * step + 0.5).bytes);
        next_reading(a, 12, 0.5 + 0.01 * step);
        next_reading(b, 11, 0.4 + 0.01 * step);
    }
    EXPECT_EQ(shared.counts().held, 0u);
    EXPECT_EQ(shared.counts().spare, 0u);
}

// A look on screen twice holds only its newest few layers, however many
// readings go by.
TEST(RenderShared, HeldLayersStayFew) {
    SharedForegrounds shared;
    FrameRenderer main(shared), follower(shared);
    RenderSnapshot s = default_snapshot();
    for (int step = 0; step < 20; ++step) {
        main.draw(s, true, 0.05 * step);
        follower.draw(s, true, 0.05 * step + 0.5);
        next_reading(s, 12, 0.5 + 0.01 * step);
    }
    EXPECT_LE(shared.counts().held, 4u);
    // All but the first, which the main source drew while it was still alone.
    EXPECT_EQ(shared.counts().taken, 19u);
}

}  // namespace
}  // namespace tensimo
