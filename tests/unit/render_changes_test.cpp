// A setting changed while a source runs must look exactly like a source created
// with it. The render thread keeps layers and caches from frame to frame; each
// case here lets one renderer draw for a while (a new picture, then animation
// ticks), changes the settings under it, and compares what it shows with what a
// brand-new renderer shows for the same snapshot at the same phase, bit for bit.
// The graph is either frozen (output off: the same history every frame, so the
// kept layer's graph rows are mostly left alone) or recording (a new sample
// every frame), in both skins.

#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "render/frame_renderer.hpp"
#include "render_support.hpp"

namespace tensimo {
namespace {

using Edit = void (*)(obs_data_t*);

void set_font(obs_data_t* d, const char* key, const char* face, int size, int flags) {
    obs_data_t* font = obs_data_create();
    obs_data_set_string(font, "face", face);
    obs_data_set_int(font, "size", size);
    obs_data_set_int(font, "flags", flags);
    obs_data_set_obj(d, key, font);
    obs_data_release(font);
}

// One change of the host settings: `before` is applied to the defaults of the
// running source, `after` on top of it.
struct Change {
    const char* what;
    Edit after;
    Edit before = nullptr;
};

const Change changes[] = {
    {"layout tiles", [](obs_data_t* d) { obs_data_set_string(d, "layout", "tiles"); }},
    {"layout graph", [](obs_data_t* d) { obs_data_set_string(d, "layout", "graph"); }},
    {"other skin",
     [](obs_data_t* d) {
         const bool classic = std::string(obs_data_get_string(d, "skin")) == "Classic";
         obs_data_set_string(d, "skin", classic ? "DarkPremium" : "Classic");
     }},
    {"voltage colour", [](obs_data_t* d) { obs_data_set_int(d, "color_v", 0xFF30C0F0); }},
    {"current colour", [](obs_data_t* d) { obs_data_set_int(d, "color_a", 0xFFF040A0); }},
    {"power colour", [](obs_data_t* d) { obs_data_set_int(d, "color_w", 0x8040F040); }},
    {"background colour", [](obs_data_t* d) { obs_data_set_int(d, "background", 0xEE402030); }},
    {"background opacity", [](obs_data_t* d) { obs_data_set_int(d, "background", 0x60201810); }},
    {"voltage font face", [](obs_data_t* d) { set_font(d, "font_v", "DejaVu Sans Mono", 40, 1); }},
    {"current font size", [](obs_data_t* d) { set_font(d, "font_a", "Segoe UI", 60, 1); }},
    {"power font not bold", [](obs_data_t* d) { set_font(d, "font_w", "Segoe UI", 40, 0); }},
    {"voltage font italic", [](obs_data_t* d) { set_font(d, "font_v", "Segoe UI", 40, 3); }},
    {"voltage decimals", [](obs_data_t* d) { obs_data_set_int(d, "dp_v", 1); }},
    {"current decimals", [](obs_data_t* d) { obs_data_set_int(d, "dp_a", 4); }},
    {"power decimals", [](obs_data_t* d) { obs_data_set_int(d, "dp_w", 0); }},
    {"fixed units", [](obs_data_t* d) { obs_data_set_bool(d, "units", false); }},
    {"plot opacity", [](obs_data_t* d) { obs_data_set_int(d, "plot_opacity", 40); }},
    {"watermark off", [](obs_data_t* d) { obs_data_set_bool(d, "watermark", false); }},
    {"watermark on", [](obs_data_t* d) { obs_data_set_bool(d, "watermark", true); },
     [](obs_data_t* d) { obs_data_set_bool(d, "watermark", false); }},
    {"voltage tile off", [](obs_data_t* d) { obs_data_set_bool(d, "show_v", false); }},
    {"current tile off", [](obs_data_t* d) { obs_data_set_bool(d, "show_a", false); }},
    {"power tile off", [](obs_data_t* d) { obs_data_set_bool(d, "show_w", false); }},
    {"status line on", [](obs_data_t* d) { obs_data_set_bool(d, "show_status", true); }},
    {"status line off", [](obs_data_t* d) { obs_data_set_bool(d, "show_status", false); },
     [](obs_data_t* d) { obs_data_set_bool(d, "show_status", true); }},
    {"setpoints on", [](obs_data_t* d) { obs_data_set_bool(d, "show_setpoints", true); }},
    {"voltage line off", [](obs_data_t* d) { obs_data_set_bool(d, "line_v", false); }},
    {"current line off", [](obs_data_t* d) { obs_data_set_bool(d, "line_a", false); }},
    {"voltage line on", [](obs_data_t* d) { obs_data_set_bool(d, "line_v", true); },
     [](obs_data_t* d) { obs_data_set_bool(d, "line_v", false); }},
    {"language", [](obs_data_t* d) { obs_data_set_string(d, "language", "vi"); },
     [](obs_data_t* d) { obs_data_set_string(d, "language", "pl"); }},
    {"shorter time span", [](obs_data_t* d) { obs_data_set_int(d, "seconds", 30); }},
    {"longer time span", [](obs_data_t* d) { obs_data_set_int(d, "seconds", 120); }},
    {"waves stand still", [](obs_data_t* d) { obs_data_set_bool(d, "animated_waves", false); }},
    {"waves move", [](obs_data_t* d) { obs_data_set_bool(d, "animated_waves", true); },
     [](obs_data_t* d) { obs_data_set_bool(d, "animated_waves", false); }},
    {"animation rate", [](obs_data_t* d) { obs_data_set_int(d, "animation_fps", 20); }},
    {"graph off", [](obs_data_t* d) { obs_data_set_bool(d, "graph", false); }},
    {"colours and units from the app", [](obs_data_t* d) { obs_data_set_bool(d, "inherit", true); },
     [](obs_data_t* d) { obs_data_set_string(d, "mode", "bridge"); }},
    {"following another source",
     [](obs_data_t* d) { obs_data_set_string(d, "follow_source", "5f0c7a52-3a9e-4d1b-9c1e-2b7e1d0a6f11"); },
     [](obs_data_t* d) {
         obs_data_set_bool(d, "inherit", true);
         obs_data_set_bool(d, "show_status", true);
     }},
    {"model on the status line", [](obs_data_t* d) { obs_data_set_string(d, "model", "RD6006"); },
     [](obs_data_t* d) { obs_data_set_bool(d, "show_status", true); }},
    // Taller tiles in place of the status line: the frame keeps its height and
    // its graph its place, but the tiles' rows end elsewhere.
    {"taller tiles, no status line",
     [](obs_data_t* d) {
         set_font(d, "font_v", "Segoe UI", 83, 1);
         obs_data_set_bool(d, "show_status", false);
     },
     [](obs_data_t* d) { obs_data_set_bool(d, "show_status", true); }},
    {"status line in place of taller tiles",
     [](obs_data_t* d) {
         set_font(d, "font_v", "Segoe UI", 40, 1);
         obs_data_set_bool(d, "show_status", true);
     },
     [](obs_data_t* d) { set_font(d, "font_v", "Segoe UI", 83, 1); }},
};

SourceSettings settings_of(const char* skin, Edit first, Edit second = nullptr) {
    return test::host_settings([&](obs_data_t* d) {
        obs_data_set_string(d, "skin", skin);
        for (Edit edit : {first, second})
            if (edit)
                edit(d);
    });
}

// The frames a render thread draws: frozen, only the phase and the reading's
// age move; recording, every frame brings a new reading and sample. The
// readings stay within the scale, near its top, as a steady supply's do: the
// traces then leave most of the plot, the watermark with it, to the kept layer.
struct Frames {
    RenderSnapshot snapshot;
    bool recording = false;
    double phase = 0;
    int step = 0;

    Frames(const SourceSettings& settings, bool recording_) : recording(recording_) {
        snapshot.settings = settings;
        snapshot.display = test::fresh_reading(12.0, 0.5);
        snapshot.display.set_voltage = 12.5;
        snapshot.display.set_current = 0.8;
        snapshot.display.output_on = recording;
        snapshot.display.color_codes = {"#FF4020", "#20A0FF", "#E0E020"};
        History& history = snapshot.history;
        history = test::wavy_history(600, 50);
        test::edit_samples(history, [](std::vector<HistorySample>& samples) {
            for (std::size_t i = 0; i < samples.size(); ++i) {
                samples[i].voltage = 12 + 0.05 * std::sin(static_cast<double>(i) / 30);
                samples[i].current = 0.5 + 0.02 * std::sin(static_cast<double>(i) / 50);
            }
        });
        history.recording = recording;
    }

    // On to the next frame; true when it shows more than a new phase.
    bool next() {
        phase += 0.05;
        // Stamped ahead like every test reading, so a slow draw cannot turn it stale
        // between the live renderer's frame and the new renderer's.
        snapshot.display.sampled_at = steady_now() + 3'600'000'000'000;
        if (!recording)
            return false;
        ++step;
        History& history = snapshot.history;
        const double voltage = 12 + 0.03 * std::sin(step);
        const double current = 0.5 + 0.015 * std::sin(step * 1.7);
        history.samples.pop_front();
        history.samples.push_back({voltage, current, history.samples.back().sampled_at + 50'000'000});
        history.started_at = history.samples.front().sampled_at;
        snapshot.display.voltage = voltage;
        snapshot.display.current = current;
        return true;
    }
};

int differing_pixels(const PixelBuffer& a, const PixelBuffer& b) {
    if (a.width != b.width || a.height != b.height)
        return std::max(a.width * a.height, b.width * b.height);
    int differing = 0;
    for (std::size_t at = 0; at < a.bytes.size(); at += 4)
        differing += !std::equal(a.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                 a.bytes.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                                 b.bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return differing;
}

void expect_as_new_source(const PixelBuffer& shown, const Frames& frames, const std::string& what) {
    FrameRenderer fresh;
    EXPECT_EQ(differing_pixels(shown, fresh.draw(frames.snapshot, true, frames.phase)), 0)
        << what << " at phase " << frames.phase;
}

void expect_live_changes_as_new_sources(bool recording) {
    for (const char* skin : {"DarkPremium", "Classic"})
        for (const Change& change : changes) {
            const std::string what = std::string(change.what) + ", " + skin;
            Frames frames(settings_of(skin, change.before), recording);
            FrameRenderer live;
            live.draw(frames.snapshot, true, frames.phase);
            for (int tick = 0; tick < 3; ++tick) {
                const bool changed = frames.next();
                live.draw(frames.snapshot, changed, frames.phase);
            }
            frames.snapshot.settings = settings_of(skin, change.before, change.after);
            frames.next();
            expect_as_new_source(live.draw(frames.snapshot, true, frames.phase), frames, what);
            const bool changed = frames.next();
            expect_as_new_source(live.draw(frames.snapshot, changed, frames.phase), frames,
                                 what + ", next frame");
        }
}

TEST(RenderChanges, LiveSettingLooksLikeANewSourceUnderAFrozenGraph) {
    expect_live_changes_as_new_sources(false);
}

TEST(RenderChanges, LiveSettingLooksLikeANewSourceUnderARecordingGraph) {
    expect_live_changes_as_new_sources(true);
}

}  // namespace
}  // namespace tensimo
