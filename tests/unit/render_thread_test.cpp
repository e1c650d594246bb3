#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <obs.h>

#include "render/render_loop.hpp"
#include "source/registry.hpp"
#include "source/source.hpp"
#include "types/shared_view.hpp"
#include "waiting.hpp"
#include "worker/view_directory.hpp"

namespace tensimo {
namespace {

using namespace std::chrono_literals;
using test::holds_throughout;
using test::wait_until;

constexpr const char* leader_id = "render-thread-test-leader";

// What the frame sink saw of the watched source. Sources of earlier cases may
// still be drawing while the host takes them down, so frames are told apart by
// the name of the source that made them.
struct FrameLog {
    std::mutex mutex;
    std::string watched;
    std::vector<Nanos> timestamps;
    std::vector<std::size_t> pictures;  // a fingerprint of each frame's pixels
    int attempts = 0;
    bool refuse = false;
    int failure_lines = 0;
};
FrameLog frame_log;

void catch_frame(obs_source_t* source, const obs_source_frame* frame) {
    std::lock_guard lock(frame_log.mutex);
    if (!source || frame_log.watched != obs_source_get_name(source))
        return;
    ++frame_log.attempts;
    if (frame_log.refuse)
        throw std::runtime_error("refused by the test");
    EXPECT_EQ(frame->width, 960u);
    EXPECT_EQ(frame->format, VIDEO_FORMAT_BGRA);
    frame_log.timestamps.push_back(static_cast<Nanos>(frame->timestamp));
    const std::string_view pixels(reinterpret_cast<const char*>(frame->data[0]),
                                  static_cast<std::size_t>(frame->linesize[0]) * frame->height);
    frame_log.pictures.push_back(std::hash<std::string_view>{}(pixels));
}

void count_failure_lines(int, const char* format, va_list, void*) {
    if (std::strcmp(format, "[tensimo] rendering failed") == 0) {
        std::lock_guard lock(frame_log.mutex);
        ++frame_log.failure_lines;
    }
}

// A source that follows a view owned by the test, so the displayed reading
// changes only when the test says so; frames go to the log instead of the host.
class RenderThread : public testing::Test {
protected:
    void SetUp() override {
        publish_view({leader_id, ""}, leader);
        base_get_log_handler(&previous_handler, &previous_param);
        base_set_log_handler(count_failure_lines, nullptr);
        set_frame_sink(catch_frame);
    }

    void TearDown() override {
        release_source();
        set_frame_sink(nullptr);
        base_set_log_handler(previous_handler, previous_param);
        withdraw_view(leader);
        std::lock_guard log_lock(frame_log.mutex);
        frame_log.watched.clear();
        forget_frames();
        frame_log.failure_lines = 0;
        frame_log.refuse = false;
    }

    void lead_with(const Reading& reading) {
        std::lock_guard lock(leader->mutex);
        leader->reading = reading;
    }

    // Creates the source; frames drawn from its first moment on are logged. Returns
    // once its worker has published what it shows, so that only the test changes it.
    void create(int fps, bool animated) {
        obs_data_t* settings = obs_data_create();
        obs_data_set_bool(settings, "enabled", true);
        obs_data_set_string(settings, "follow_source", leader_id);
        obs_data_set_int(settings, "animation_fps", fps);
        obs_data_set_bool(settings, "animated_waves", animated);
        static int created = 0;
        const std::string name = "render thread test " + std::to_string(++created);
        {
            std::lock_guard lock(frame_log.mutex);
            frame_log.watched = name;
            forget_frames();
        }
        host = obs_source_create_private("tensimo_native", name.c_str(), settings);
        obs_data_release(settings);
        ASSERT_NE(host, nullptr);
        source = static_cast<Source*>(obs_obj_get_data(host));
        ASSERT_NE(source, nullptr);
        ASSERT_TRUE(wait_until([&] {
            std::lock_guard lock(source->view->mutex);
            return source->view->is_follower;
        }));
    }

    void release_source() {
        if (host)
            obs_source_release(host);
        host = nullptr;
        source = nullptr;
    }

    static void forget_frames() {
        frame_log.timestamps.clear();
        frame_log.pictures.clear();
        frame_log.attempts = 0;
    }

    std::vector<Nanos> frames() {
        std::lock_guard lock(frame_log.mutex);
        return frame_log.timestamps;
    }

    std::vector<std::size_t> pictures() {
        std::lock_guard lock(frame_log.mutex);
        return frame_log.pictures;
    }

    std::vector<Nanos> frames_after(Nanos moment) {
        std::vector<Nanos> after;
        for (Nanos t : frames())
            if (t > moment)
                after.push_back(t);
        return after;
    }

    int attempts() {
        std::lock_guard lock(frame_log.mutex);
        return frame_log.attempts;
    }

    // The host's update callback with unchanged settings (obs_source_update
    // defers the call to the video thread, which these tests do not run).
    void bump_revision() {
        obs_data_t* settings = obs_source_get_settings(host);
        source->update(settings);
        obs_data_release(settings);
    }

    std::shared_ptr<SharedView> leader = std::make_shared<SharedView>();
    obs_source_t* host = nullptr;
    Source* source = nullptr;
    log_handler_t previous_handler = nullptr;
    void* previous_param = nullptr;
};

// A change may find one frame already being drawn; it adds one of its own.
constexpr std::size_t frames_per_change = 2;
constexpr auto quiet_window = 1000ms;

TEST_F(RenderThread, FirstFrameComesUnaskedAndIdleSourcesStayQuiet) {
    lead_with(Reading{});
    create(15, true);
    ASSERT_TRUE(wait_until([&] { return !frames().empty(); }));
    // Not shown, so not animated: a change gives a frame, then nothing comes.
    const Nanos changed_at = steady_now();
    bump_revision();
    ASSERT_TRUE(wait_until([&] { return !frames_after(changed_at).empty(); }));
    EXPECT_TRUE(
        holds_throughout([&] { return frames_after(changed_at).size() <= frames_per_change; }, quiet_window));
}

// Drawing takes its time after the pass that decided on a frame, and that time
// varies; what holds on any machine is that a pass starts no sooner than one
// animation period after the previous one and 50 ms after the previous output.
// So frames i-1 .. j (j > i) of a steady animation span at least
// (j - i) periods + 50 ms, however long each of them took to draw.
TEST_F(RenderThread, AnimatedFramesComeNoFasterThanTheirRate) {
    const struct {
        int fps;
        Nanos period;
    } cases[] = {{10, ms_to_ns(100)}, {15, ms_to_ns(66)}, {20, ms_to_ns(50)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " FPS");
        lead_with(Reading{});
        create(c.fps, true);
        const Nanos shown_at = steady_now();
        source->show();
        // The first frame after show comes for the change; the ticks follow it.
        ASSERT_TRUE(wait_until([&] { return frames_after(shown_at).size() >= 12; }));
        const std::vector<Nanos> shown = frames_after(shown_at);
        for (std::size_t j = 1; j < shown.size(); ++j) {
            EXPECT_GE(shown[j] - shown[j - 1], ms_to_ns(50)) << "frame " << j;
            EXPECT_GE(shown[j] - shown[0], static_cast<Nanos>(j - 1) * c.period + ms_to_ns(50))
                << "frame " << j;
        }
        release_source();
    }
}

// New readings come twice a tick; an animated source shows each at its next
// tick instead of drawing a frame of its own for it, so its frames keep its rate.
TEST_F(RenderThread, AnimatedSourceShowsNewReadingsAtItsTicks) {
    Reading reading;
    reading.valid = true;
    reading.output_known = reading.output_on = true;
    reading.sampled_at = steady_now() + 3'600'000'000'000;
    lead_with(reading);
    create(10, true);
    const Nanos shown_at = steady_now();
    source->show();
    Nanos fed_at = 0;
    const Nanos period = ms_to_ns(100);
    ASSERT_TRUE(wait_until([&] {
        if (steady_now() - fed_at >= ms_to_ns(50)) {
            reading.current += 0.125;
            ++reading.sampled_at;
            lead_with(reading);
            fed_at = steady_now();
        }
        return frames_after(shown_at).size() >= 12;
    }));
    const std::vector<Nanos> shown = frames_after(shown_at);
    // As above: each pass starts a period after the one before it and 50 ms after its output.
    for (std::size_t j = 1; j < shown.size(); ++j)
        EXPECT_GE(shown[j] - shown[0], static_cast<Nanos>(j - 1) * period + ms_to_ns(50)) << "frame " << j;
    std::lock_guard lock(source->board.mutex);
    EXPECT_GT(source->board.display.current, 0.5) << "the source took the readings";
}

TEST_F(RenderThread, HiddenSourceStopsAnimatingAndResumesAtTheSamePhase) {
    lead_with(Reading{});
    create(15, true);
    source->show();
    ASSERT_TRUE(wait_until([&] { return frames().size() >= 6; }));
    const std::vector<std::size_t> animated = pictures();
    ASSERT_NE(animated[animated.size() - 1], animated[animated.size() - 2]) << "the waves move between ticks";

    const Nanos hidden_at = steady_now();
    source->hide();
    ASSERT_TRUE(wait_until([&] { return !frames_after(hidden_at).empty(); }));
    EXPECT_TRUE(
        holds_throughout([&] { return frames_after(hidden_at).size() <= frames_per_change; }, quiet_window))
        << "no animation while hidden";

    // The phase stood still while hidden: the first frame after showing again has
    // the waves where the last one left them, and they move on from there.
    const std::size_t last_hidden = pictures().back();
    const Nanos shown_at = steady_now();
    source->show();
    ASSERT_TRUE(wait_until([&] { return !frames_after(shown_at).empty(); }));
    const std::size_t before_show = frames().size() - frames_after(shown_at).size();
    EXPECT_EQ(pictures().at(before_show), last_hidden) << "the animation jumped while hidden";
    EXPECT_TRUE(wait_until([&] { return pictures().back() != last_hidden; })) << "animation resumes";
}

TEST_F(RenderThread, ReadingTurningStaleRedrawsOnce) {
    Reading reading;
    reading.valid = true;
    reading.voltage = 5;
    reading.current = 0.1;
    reading.output_known = true;
    reading.output_on = true;
    reading.sampled_at = steady_now();
    lead_with(reading);
    create(15, false);
    ASSERT_TRUE(wait_until([&] { return !frames().empty(); }));
    // Stamped afresh only now, however long the start took: a new time alone is no
    // change for the source, so it draws nothing until the reading turns stale.
    reading.sampled_at = steady_now();
    lead_with(reading);
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(source->board.mutex);
        return source->board.display.sampled_at == reading.sampled_at;
    }));
    const Nanos stale_at = reading.sampled_at + 3'000'000'000;
    ASSERT_LT(steady_now(), stale_at) << "the worker took three seconds to copy a reading";
    ASSERT_TRUE(wait_until([&] { return !frames_after(stale_at).empty(); }));
    EXPECT_TRUE(holds_throughout([&] { return frames_after(stale_at).size() == 1; }, quiet_window));
}

TEST_F(RenderThread, FailedFrameIsLoggedOnceAndNotRetried) {
    lead_with(Reading{});
    {
        std::lock_guard lock(frame_log.mutex);
        frame_log.refuse = true;
    }
    create(15, true);
    ASSERT_TRUE(wait_until([&] { return attempts() >= 1; }));
    // Only a change brings a new attempt; a failed state is not tried again.
    const int before = attempts();
    bump_revision();
    ASSERT_TRUE(wait_until([&] { return attempts() > before; }));
    EXPECT_TRUE(holds_throughout([&] { return attempts() <= before + static_cast<int>(frames_per_change); },
                                 quiet_window))
        << "a failed state is retried";
    std::lock_guard lock(frame_log.mutex);
    EXPECT_EQ(frame_log.failure_lines, frame_log.attempts) << "one line for each failed frame";
    EXPECT_TRUE(frame_log.timestamps.empty());
}

}  // namespace
}  // namespace tensimo
