// The display delay: what a source shows lags its newest reading, which the vendor
// requests keep answering with; and the delay holds no more than the history it shows.
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <obs.h>

#include "render/render_loop.hpp"
#include "render_support.hpp"
#include "source/source.hpp"
#include "source/vendor_requests.hpp"
#include "types/shared_view.hpp"
#include "waiting.hpp"
#include "worker/display_delay.hpp"
#include "worker/view_directory.hpp"

namespace tensimo {
namespace {

using test::wait_until;

constexpr const char* leader_id = "display-delay-test-leader";

struct Frame {
    Nanos at;
    std::size_t picture;
};

// Frames of the watched sources, by source name.
struct Frames {
    std::mutex mutex;
    std::map<std::string, std::vector<Frame>, std::less<>> of;
} frames;

void catch_frame(obs_source_t* source, const obs_source_frame* frame) {
    const char* name = source ? obs_source_get_name(source) : nullptr;
    std::lock_guard lock(frames.mutex);
    if (!name || !frames.of.contains(name))
        return;
    const std::string_view pixels(reinterpret_cast<const char*>(frame->data[0]),
                                  static_cast<std::size_t>(frame->linesize[0]) * frame->height);
    frames.of[name].push_back({static_cast<Nanos>(frame->timestamp), std::hash<std::string_view>{}(pixels)});
}

// Two followers of one view that the test owns, alike but for their display delay,
// draw the same picture for the same reading: the moment each first draws the
// picture of a step in the current tells how late it shows it.
class DisplayDelayFrames : public testing::Test {
protected:
    void SetUp() override {
        publish_view({leader_id, ""}, leader);
        set_frame_sink(catch_frame);
    }

    void TearDown() override {
        for (obs_source_t* host : hosts)
            obs_source_release(host);
        set_frame_sink(nullptr);
        withdraw_view(leader);
        std::lock_guard lock(frames.mutex);
        frames.of.clear();
    }

    void lead_with(const Reading& reading) {
        std::lock_guard lock(leader->mutex);
        leader->reading = reading;
    }

    Source& create(const std::string& name, int delay_ms) {
        {
            std::lock_guard lock(frames.mutex);
            frames.of[name];
        }
        obs_data_t* settings = obs_data_create();
        obs_data_set_bool(settings, "enabled", true);
        obs_data_set_string(settings, "follow_source", leader_id);
        obs_data_set_string(settings, "layout", "tiles");
        obs_data_set_bool(settings, "animated_waves", false);
        obs_data_set_int(settings, "interval", 50);
        obs_data_set_int(settings, "display_delay_ms", delay_ms);
        obs_source_t* host = obs_source_create_private("tensimo_native", name.c_str(), settings);
        obs_data_release(settings);
        EXPECT_NE(host, nullptr);
        hosts.push_back(host);
        return *static_cast<Source*>(obs_obj_get_data(host));
    }

    // When the source first drew the picture, after `since`.
    static std::optional<Nanos> first_drawn(const std::string& name, std::size_t picture, Nanos since) {
        std::lock_guard lock(frames.mutex);
        for (const Frame& frame : frames.of[name])
            if (frame.at > since && frame.picture == picture)
                return frame.at;
        return std::nullopt;
    }

    // Asks the source for frames (an unchanged update draws one; the source is not
    // animated) until two in a row are alike, and gives that picture.
    static std::optional<std::size_t> settled_picture(obs_source_t* host, Source& source,
                                                      const std::string& name) {
        std::optional<std::size_t> last;
        for (int attempt = 0; attempt < 20; ++attempt) {
            const Nanos asked_at = steady_now();
            obs_data_t* settings = obs_source_get_settings(host);
            source.update(settings);
            obs_data_release(settings);
            std::optional<std::size_t> picture;
            if (!wait_until([&] { return (picture = first_picture_after(name, asked_at)).has_value(); }))
                return std::nullopt;
            if (picture == last)
                return picture;
            last = picture;
        }
        return std::nullopt;
    }

    static std::optional<std::size_t> first_picture_after(const std::string& name, Nanos since) {
        std::lock_guard lock(frames.mutex);
        for (const Frame& frame : frames.of[name])
            if (frame.at > since)
                return frame.picture;
        return std::nullopt;
    }

    static bool shows_current(Source& source, double amperes) {
        std::lock_guard lock(source.board.mutex);
        return source.board.display.valid && source.board.display.current == amperes;
    }

    std::shared_ptr<SharedView> leader = std::make_shared<SharedView>();
    std::vector<obs_source_t*> hosts;
};

TEST_F(DisplayDelayFrames, AStepAppearsInTheFramesTheDelayLater) {
    lead_with(test::fresh_reading(12.0, 0.5));
    Source& prompt = create("display delay prompt", 0);
    Source& late = create("display delay late", 500);
    // Both show the steady reading.
    ASSERT_TRUE(wait_until([&] { return shows_current(prompt, 0.5) && shows_current(late, 0.5); }));

    const Nanos stepped_at = steady_now();
    lead_with(test::fresh_reading(12.0, 1.5));
    // The step's picture: what the prompt source draws once it shows the step and its
    // frames have settled (texts may come a frame after the values they belong to).
    ASSERT_TRUE(wait_until([&] { return shows_current(prompt, 1.5); }));
    const std::optional<std::size_t> after = settled_picture(hosts[0], prompt, "display delay prompt");
    ASSERT_TRUE(after);
    const std::optional<Nanos> prompt_at = first_drawn("display delay prompt", *after, stepped_at);
    ASSERT_TRUE(prompt_at);
    std::optional<Nanos> late_at;
    ASSERT_TRUE(wait_until(
        [&] { return (late_at = first_drawn("display delay late", *after, stepped_at)).has_value(); }));

    // Each worker takes the view's reading at its own 50 ms cycle, and a frame comes at
    // most 50 ms after the previous one; a sanitizer build on a loaded machine draws a
    // frame in up to a few tens of milliseconds more. No delay would give a shift near 0.
    const Nanos shift = *late_at - *prompt_at;
    EXPECT_GE(shift, ms_to_ns(500 - 200)) << shift / 1'000'000 << " ms";
    EXPECT_LE(shift, ms_to_ns(500 + 200)) << shift / 1'000'000 << " ms";

    // Meanwhile the newest reading was the step's at once.
    std::lock_guard lock(late.board.mutex);
    EXPECT_DOUBLE_EQ(late.board.newest.current, 1.5);
}

// Entries share the history's samples, and one taken due takes every older one with it.
TEST(DisplayDelayLine, KeepsOnlyWhatIsNotYetDueAndNeverCopiesSamples) {
    History history;
    history.recording = true;
    Reading r = test::fresh_reading(5.0, 1.0);
    for (int i = 0; i < 6000; ++i) {
        r.sampled_at = i;
        history.append(r);
    }
    DisplayDelay delay;
    const Nanos period = ms_to_ns(50), wait = ms_to_ns(500);
    Nanos now = 0;
    std::size_t most = 0;
    for (int step = 0; step < 100; ++step, now += period) {
        delay.push(r, history, now);
        if (auto due = delay.take_due(now, wait)) {
            EXPECT_EQ(due->at, now - wait);
            // The same samples, not a copy of them.
            EXPECT_EQ(&*due->history.samples.begin(), &*history.samples.begin());
        }
        most = std::max(most, delay.size());
    }
    EXPECT_EQ(most, static_cast<std::size_t>(wait / period));
    // What stays is what was pushed within the last delay.
    EXPECT_EQ(delay.next_due(wait), (now - period) - static_cast<Nanos>(most - 1) * period + wait);
}

}  // namespace
}  // namespace tensimo
