#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <obs.h>

#include "module/registry.hpp"
#include "render/render_loop.hpp"
#include "source/source.hpp"
#include "worker/shared_view.hpp"

namespace tensimo {
namespace {

using namespace std::chrono_literals;

constexpr const char* leader_id = "render-thread-test-leader";

// What the frame sink saw of the watched source.
struct FrameLog {
    std::mutex mutex;
    std::condition_variable arrived;
    bool watching = false;  // only one source of this type lives during these tests
    std::vector<Nanos> timestamps;
    int attempts = 0;
    bool refuse = false;
    int failure_lines = 0;
};
FrameLog frame_log;

void catch_frame(obs_source_t* source, const obs_source_frame* frame) {
    std::lock_guard lock(frame_log.mutex);
    if (!frame_log.watching || !source)
        return;
    ++frame_log.attempts;
    if (frame_log.refuse)
        throw std::runtime_error("refused by the test");
    EXPECT_EQ(frame->width, 960u);
    EXPECT_EQ(frame->format, VIDEO_FORMAT_BGRA);
    frame_log.timestamps.push_back(static_cast<Nanos>(frame->timestamp));
    frame_log.arrived.notify_all();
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
        {
            std::lock_guard lock(registry().shared_views_mutex);
            registry().shared_views.push_back({{leader_id, ""}, leader});
        }
        base_get_log_handler(&previous_handler, &previous_param);
        base_set_log_handler(count_failure_lines, nullptr);
        {
            std::lock_guard lock(frame_log.mutex);
            frame_log.watching = true;
        }
        set_frame_sink(catch_frame);
    }

    void TearDown() override {
        if (host)
            obs_source_release(host);
        set_frame_sink(nullptr);
        base_set_log_handler(previous_handler, previous_param);
        std::lock_guard lock(registry().shared_views_mutex);
        std::erase_if(registry().shared_views, [](const PublishedView& p) { return p.ids.id == leader_id; });
        std::lock_guard log_lock(frame_log.mutex);
        frame_log.watching = false;
        frame_log.timestamps.clear();
        frame_log.attempts = 0;
        frame_log.failure_lines = 0;
        frame_log.refuse = false;
    }

    void lead_with(const Reading& reading) {
        std::lock_guard lock(leader->mutex);
        leader->reading = reading;
    }

    // Creates the source; frames drawn from its first moment on are logged.
    void create(int fps, bool animated) {
        obs_data_t* settings = obs_data_create();
        obs_data_set_bool(settings, "enabled", true);
        obs_data_set_string(settings, "follow_source", leader_id);
        obs_data_set_int(settings, "animation_fps", fps);
        obs_data_set_bool(settings, "animated_waves", animated);
        created_at = steady_now();
        host = obs_source_create_private("tensimo_native", "render thread test", settings);
        obs_data_release(settings);
        ASSERT_NE(host, nullptr);
        source = static_cast<Source*>(obs_obj_get_data(host));
        ASSERT_NE(source, nullptr);
    }

    std::vector<Nanos> frames() {
        std::lock_guard lock(frame_log.mutex);
        return frame_log.timestamps;
    }

    std::size_t frames_after(Nanos moment) {
        const auto all = frames();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [&](Nanos t) { return t > moment; }));
    }

    bool wait_for_frames(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(frame_log.mutex);
        return frame_log.arrived.wait_for(lock, limit, [&] { return frame_log.timestamps.size() >= count; });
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
    Nanos created_at = 0;
    log_handler_t previous_handler = nullptr;
    void* previous_param = nullptr;
};

TEST_F(RenderThread, FirstFrameComesAtOnceAndIdleSourcesStayQuiet) {
    lead_with(Reading{});
    create(15, true);
    ASSERT_TRUE(wait_for_frames(1, 3000ms));
    EXPECT_LT(frames().front() - created_at, ms_to_ns(2000));
    // Not shown, so not animated: nothing more without a change.
    std::this_thread::sleep_for(400ms);
    const std::size_t settled = frames().size();
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(frames().size(), settled);
}

TEST_F(RenderThread, AnimatedFramesKeepTheirSpacingAndStopWhenHidden) {
    lead_with(Reading{});
    create(20, true);
    source->show();
    ASSERT_TRUE(wait_for_frames(12, 5000ms));
    const auto shown = frames();
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_GE(shown[i] - shown[i - 1], ms_to_ns(50)) << "frame " << i;

    const Nanos hidden_at = steady_now();
    source->hide();
    std::this_thread::sleep_for(1200ms);
    // One frame for the hide itself (plus at most one tick already being drawn).
    EXPECT_GE(frames_after(hidden_at), 1u);
    EXPECT_LE(frames_after(hidden_at), 2u);
    EXPECT_EQ(frames_after(hidden_at + ms_to_ns(400)), 0u) << "no animation while hidden";

    const Nanos shown_again = steady_now();
    source->show();
    const auto deadline = std::chrono::steady_clock::now() + 5000ms;
    while (frames_after(shown_again) < 4u && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_GE(frames_after(shown_again), 4u) << "animation resumes";
}

TEST_F(RenderThread, ReadingTurningStaleRedrawsOnce) {
    Reading reading;
    reading.valid = true;
    reading.voltage = 5;
    reading.current = 0.1;
    reading.output_known = true;
    reading.output_on = true;
    reading.sampled_at = steady_now() - ms_to_ns(1500);  // stale 1.5 s from now
    lead_with(reading);
    create(15, false);
    const Nanos stale_at = reading.sampled_at + 3'000'000'000;
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(stale_at)) +
                                  1500ms);
    ASSERT_LT(steady_now(), stale_at + ms_to_ns(2500)) << "the machine is too slow for this check";
    const auto all = frames();
    std::vector<Nanos> after;
    std::copy_if(all.begin(), all.end(), std::back_inserter(after), [&](Nanos t) { return t >= stale_at; });
    ASSERT_EQ(after.size(), 1u);
    EXPECT_LT(after.front() - stale_at, ms_to_ns(1000));
}

TEST_F(RenderThread, FailedFrameIsLoggedOnceAndNotRetried) {
    lead_with(Reading{});
    {
        std::lock_guard lock(frame_log.mutex);
        frame_log.refuse = true;
    }
    create(15, true);
    std::this_thread::sleep_for(700ms);
    int attempts = 0, lines = 0;
    {
        std::lock_guard lock(frame_log.mutex);
        attempts = frame_log.attempts;
        lines = frame_log.failure_lines;
    }
    ASSERT_GE(attempts, 1);
    std::this_thread::sleep_for(700ms);
    {
        std::lock_guard lock(frame_log.mutex);
        EXPECT_EQ(frame_log.attempts, attempts) << "a failed state is not retried";
        EXPECT_GE(frame_log.failure_lines, attempts);
        EXPECT_EQ(frame_log.failure_lines, lines);
        EXPECT_TRUE(frame_log.timestamps.empty());
    }
    // A change gives exactly one new attempt, and one new line.
    bump_revision();
    std::this_thread::sleep_for(700ms);
    std::lock_guard lock(frame_log.mutex);
    EXPECT_EQ(frame_log.attempts, attempts + 1);
    EXPECT_EQ(frame_log.failure_lines, lines + 1);
}

}  // namespace
}  // namespace tensimo
