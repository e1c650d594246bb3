// Which frames a source hands to the host (the real libobs): a still look hands
// over a frame when its pixels change or the host asks for one, never for
// readings that change nothing on screen.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <obs.h>

#include "render_support.hpp"
#include "render/render_loop.hpp"
#include "source/source.hpp"
#include "types/shared_view.hpp"
#include "wait_until.hpp"
#include "worker/view_directory.hpp"

namespace tensimo {
namespace {

using namespace std::chrono_literals;
using test::holds_throughout;
using test::wait_until;

constexpr const char* leader_id = "host-frames-test-leader";

// Every frame handed to the host, counted on its way into the real libobs:
// the sink takes the place of the one call that hands a frame over and makes
// that same call.
struct HandedFrames {
    std::mutex mutex;
    const obs_source_t* watched = nullptr;
    std::vector<Nanos> stamps;

    std::size_t after(Nanos moment) {
        std::lock_guard lock(mutex);
        std::size_t count = 0;
        for (Nanos t : stamps)
            count += t > moment ? 1 : 0;
        return count;
    }
};
HandedFrames handed;

void hand_to_host(obs_source_t* source, const obs_source_frame* frame) {
    {
        std::lock_guard lock(handed.mutex);
        if (source == handed.watched)
            handed.stamps.push_back(static_cast<Nanos>(frame->timestamp));
    }
    obs_source_output_video(source, frame);
}

class HostFrames : public testing::Test {
protected:
    void SetUp() override {
        publish_view({leader_id, ""}, leader);
        set_frame_sink(hand_to_host);
    }
    void TearDown() override {
        release_source();
        set_frame_sink(nullptr);
        withdraw_view(leader);
    }

    void release_source() {
        {
            std::lock_guard lock(handed.mutex);
            handed.watched = nullptr;
            handed.stamps.clear();
        }
        if (host)
            obs_source_release(host);
        host = nullptr;
        source = nullptr;
        std::lock_guard lock(leader->mutex);
        leader->history = History{};
    }

    // The leader's next reading: a new time and one more sample in its recording history.
    void lead_with(double voltage, double current) {
        Reading r = test::fresh_reading(voltage, current);
        r.sampled_at = (last_sampled_at = std::max(steady_now() + 3'600'000'000'000, last_sampled_at + 1));
        std::lock_guard lock(leader->mutex);
        leader->reading = r;
        leader->history.recording = recording;
        if (recording)
            leader->history.append(r);
    }

    void create(const char* skin, bool animated, const char* layout) {
        obs_data_t* settings = obs_data_create();
        obs_data_set_bool(settings, "enabled", true);
        obs_data_set_string(settings, "follow_source", leader_id);
        obs_data_set_string(settings, "skin", skin);
        obs_data_set_bool(settings, "animated_waves", animated);
        obs_data_set_string(settings, "layout", layout);
        obs_data_set_int(settings, "interval", 50);
        static int created = 0;
        // Frames are told apart by their source: the first one comes as soon as it exists.
        std::lock_guard lock(handed.mutex);
        host = obs_source_create_private("tensimo_native",
                                         ("host frames " + std::to_string(++created)).c_str(), settings);
        obs_data_release(settings);
        ASSERT_NE(host, nullptr);
        handed.watched = host;
        source = static_cast<Source*>(obs_obj_get_data(host));
    }

    bool shows(double current) {
        std::lock_guard lock(source->board.mutex);
        return source->board.display.valid && source->board.display.current == current;
    }

    // One more reading like the last, once 50 ms have passed since the one before;
    // called from a waiting condition, it feeds readings while the test waits.
    void feed_alike() {
        if (steady_now() - fed_at < ms_to_ns(50))
            return;
        lead_with(12.0, 0.5);
        fed_at = steady_now();
    }

    Nanos shown_sampled_at() {
        std::lock_guard lock(source->board.mutex);
        return source->board.display.sampled_at;
    }

    std::shared_ptr<SharedView> leader = std::make_shared<SharedView>();
    bool recording = true;
    Nanos last_sampled_at = 0;
    Nanos fed_at = 0;
    obs_source_t* host = nullptr;
    Source* source = nullptr;
};

// Still looks whose readings keep coming alike: the history grows (the output is
// on) but no graph shows it, or the graph stands still (the output is off).
TEST_F(HostFrames, StillLooksHandOverAFrameOnlyWhenTheirPixelsChange) {
    const struct {
        const char* name;
        const char* skin;
        const char* layout;
        bool recording;
    } looks[] = {
        {"Classic tiles, recording", "Classic", "tiles", true},
        {"DarkPremium without waves, tiles, recording", "DarkPremium", "tiles", true},
        {"Classic with a graph standing still", "Classic", "combined", false},
    };
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        recording = look.recording;
        lead_with(12.0, 0.5);
        create(look.skin, false, look.layout);
        ASSERT_TRUE(wait_until([&] { return shows(0.5) && handed.after(0) >= 1; }))
            << "the first frame reaches the host";

        // Readings alike every 50 ms: the source takes each of them and hands
        // over nothing (but a frame of the first reading, perhaps still under way).
        const Nanos quiet_from = steady_now(), taken_before = shown_sampled_at();
        EXPECT_TRUE(holds_throughout(
            [&] {
                feed_alike();
                return handed.after(quiet_from) <= 1;
            },
            1000ms))
            << handed.after(quiet_from) << " frames of readings that changed nothing on screen";
        EXPECT_GT(shown_sampled_at(), taken_before) << "the source took the readings";

        // A new value is a new picture.
        const Nanos changed_at = steady_now();
        lead_with(12.0, 1.5);
        EXPECT_TRUE(wait_until([&] { return shows(1.5) && handed.after(changed_at) >= 1; }))
            << "no frame for a new value";
        release_source();
    }
}

// An async video filter on the source, as the host's video delay is: it keeps
// time by the frames it is given, so it must get one for every reading.
obs_source_t* add_async_filter(obs_source_t* parent) {
    static const obs_source_info info = [] {
        obs_source_info i{};
        i.id = "host-frames-test-async-filter";
        i.type = OBS_SOURCE_TYPE_FILTER;
        i.output_flags = OBS_SOURCE_ASYNC_VIDEO;
        i.get_name = [](void*) { return "async filter"; };
        i.create = [](obs_data_t*, obs_source_t*) -> void* { return new int(0); };
        i.destroy = [](void* data) { delete static_cast<int*>(data); };
        i.filter_video = [](void*, obs_source_frame* frame) { return frame; };
        obs_register_source(&i);
        return i;
    }();
    obs_source_t* filter = obs_source_create_private(info.id, "async filter", nullptr);
    obs_source_filter_add(parent, filter);
    return filter;
}

// With an async video filter on it, a still look hands over a frame for every
// reading, as when every reading was a frame; without, none.
TEST_F(HostFrames, AsyncVideoFilterGetsAFrameForEveryReading) {
    recording = true;
    lead_with(12.0, 0.5);
    create("Classic", false, "tiles");
    ASSERT_TRUE(wait_until([&] { return shows(0.5) && handed.after(0) >= 1; }));
    obs_source_t* filter = add_async_filter(host);
    const Nanos filtered_from = steady_now();
    EXPECT_TRUE(wait_until([&] {
        feed_alike();
        return handed.after(filtered_from) >= 10;
    })) << handed.after(filtered_from)
        << " frames for readings alike with an async filter on";

    obs_source_filter_remove(host, filter);
    obs_source_release(filter);
    // What was under way when the filter went may still come.
    const Nanos unfiltered_from = steady_now() + ms_to_ns(250);
    EXPECT_TRUE(holds_throughout(
        [&] {
            feed_alike();
            return handed.after(unfiltered_from) == 0;
        },
        1000ms))
        << handed.after(unfiltered_from) << " frames for readings alike once the filter is gone";
}

// What the host asks for comes even when it looks the same: a frame after an
// unchanged update, after show and after hide.
TEST_F(HostFrames, HostCallsBringAFrameEvenWhenNothingChanged) {
    lead_with(12.0, 0.5);
    create("Classic", false, "tiles");
    ASSERT_TRUE(wait_until([&] { return shows(0.5) && handed.after(0) >= 1; }));
    const struct {
        const char* name;
        void (*call)(Source&, obs_source_t*);
    } calls[] = {
        {"update",
         [](Source& s, obs_source_t* h) {
             obs_data_t* settings = obs_source_get_settings(h);
             s.update(settings);
             obs_data_release(settings);
         }},
        {"show", [](Source& s, obs_source_t*) { s.show(); }},
        {"hide", [](Source& s, obs_source_t*) { s.hide(); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        const Nanos called_at = steady_now();
        c.call(*source, host);
        EXPECT_TRUE(wait_until([&] { return handed.after(called_at) >= 1; }));
    }
}

}  // namespace
}  // namespace tensimo
