// Settings as a hand-edited or imported scene collection may carry them:
// not-a-number and infinities, texts of ten thousand characters, values of the
// wrong type, a model nobody makes. Read, drawn and polled, they give clear
// messages and hurt nothing.
#include <gtest/gtest.h>

#include <obs-data.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "controlled_supply.hpp"
#include "render/render_loop.hpp"
#include "worker/publish.hpp"

namespace tensimo {
namespace {

using test::wait_until;

// What a source does with a settings object nobody should have written.
struct Hostile {
    std::string name;
    std::function<void(obs_data_t*)> write;
    std::vector<std::string> statuses;  // what it may show, as message keys
};

std::string long_text(char c) { return std::string(10000, c); }

std::vector<Hostile> hostile_settings() {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const std::vector<std::string> com_refused = {"Wybierz port COM", "Port COM zajęty lub niedostępny"};
    return {
        {"ten thousand characters everywhere",
         [](obs_data_t* d) {
             obs_data_set_bool(d, "enabled", true);
             for (const char* key : {"model", "mode", "transport", "ip", "language", "layout", "skin"})
                 obs_data_set_string(d, key, long_text('K').c_str());
             obs_data_set_string(d, "com", ("COM" + long_text('9')).c_str());
             obs_data_t* font = obs_data_create();
             obs_data_set_string(font, "face", long_text('F').c_str());
             obs_data_set_int(font, "size", 160);
             obs_data_set_obj(d, "font_v", font);
             obs_data_release(font);
             obs_data_set_bool(d, "show_status", true);
         },
         com_refused},
        {"a path of ten thousand characters",
         [](obs_data_t* d) {
             obs_data_set_bool(d, "enabled", true);
             obs_data_set_string(d, "com", ("/dev/" + long_text('p')).c_str());
         },
         com_refused},
        {"a followed source of ten thousand characters",
         [](obs_data_t* d) {
             obs_data_set_bool(d, "enabled", true);
             obs_data_set_string(d, "follow_source", long_text('u').c_str());
         },
         {"Źródło pomiarów niedostępne"}},
        {"not a number and infinities",
         [=](obs_data_t* d) {
             obs_data_set_bool(d, "enabled", true);
             obs_data_set_string(d, "model", "KWR102");
             obs_data_set_string(d, "transport", "udp");
             obs_data_set_string(d, "ip", "not an address");
             for (const char* key : {"interval", "port", "slave", "baud", "seconds", "plot_opacity", "dp_v",
                                     "color_v", "background", "animation_fps"})
                 obs_data_set_double(d, key, nan);
             obs_data_set_double(d, "dp_a", infinity);
             obs_data_set_double(d, "color_a", -infinity);
             obs_data_t* font = obs_data_create();
             obs_data_set_double(font, "size", infinity);
             obs_data_set_double(font, "flags", nan);
             obs_data_set_obj(d, "font_w", font);
             obs_data_release(font);
         },
         {"Nieprawidłowy adres IPv4"}},
        {"wrong types",
         [](obs_data_t* d) {
             obs_data_t* parsed = obs_data_create_from_json(
                 R"({"enabled": "yes", "interval": "NaN", "port": [1, 2], "slave": {"id": 1},)"
                 R"("color_v": "#FF0000", "font_v": "Arial", "font_a": [40], "dp_v": true,)"
                 R"("language": 5, "model": 3005, "com": ["COM1"], "mode": null, "show_v": "true"})");
             obs_data_apply(d, parsed);
             obs_data_release(parsed);
             obs_data_set_bool(d, "enabled", true);  // the string above reads as off
         },
         {"Wybierz port COM"}},
    };
}

std::mutex frames_mutex;
std::map<const obs_source_t*, int> frames_drawn;

void count_frame(obs_source_t* source, const obs_source_frame* frame) {
    if (frame->width == 0 || frame->height == 0 || frame->data[0] == nullptr)
        return;
    std::lock_guard lock(frames_mutex);
    ++frames_drawn[source];
}

int frames_of(const obs_source_t* source) {
    std::lock_guard lock(frames_mutex);
    return frames_drawn[source];
}

class HostileSources : public test::ControlledSupply {
protected:
    void SetUp() override { set_frame_sink(count_frame); }
    void TearDown() override {
        // An update above asks the host's UI thread to write the source's own id back
        // into its settings; that is done before the host destroys the settings.
        test::on_ui_thread([] {});
        for (obs_source_t* s : created_)
            obs_source_release(s);
        created_.clear();
        ControlledSupply::TearDown();
        set_frame_sink(nullptr);
    }

    // The host's JSON has no way to write not-a-number, so the settings object
    // goes to the host as it is.
    obs_source_t* create_from(const std::function<void(obs_data_t*)>& write, const std::string& name) {
        obs_data_t* settings = obs_data_create();
        write(settings);
        obs_source_t* host = obs_source_create("tensimo_native", name.c_str(), settings, nullptr);
        obs_data_release(settings);
        if (host)
            created_.push_back(host);
        return host;
    }

    static std::string shown_status(Source& source) {
        std::lock_guard lock(source.board.mutex);
        return status_text(source.board.settings, source.board.display);
    }

private:
    std::vector<obs_source_t*> created_;
};

// Each of them: created, polled, drawn, updated with the next one, and destroyed,
// showing a message that says what is wrong.
TEST_F(HostileSources, LoadShowClearMessagesAndCrashNothing) {
    const std::vector<Hostile> cases = hostile_settings();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Hostile& c = cases[i];
        SCOPED_TRACE(c.name);
        obs_source_t* host = create_from(c.write, "hostile " + std::to_string(i));
        ASSERT_NE(host, nullptr) << "the host got no source";
        Source& source = source_of(host);
        const auto shows_one_of = [&](const std::vector<std::string>& statuses) {
            // A failure's reason, alone or with the wait before the next attempt.
            const Status shown = displayed(source).status;
            const std::string status = shown.kind == StatusKind::reconnect_wait && !shown.detail.empty()
                                           ? shown.detail
                                           : status_key(shown);
            return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
        };
        EXPECT_TRUE(wait_until([&] { return shows_one_of(c.statuses); }))
            << status_key(displayed(source).status);
        EXPECT_TRUE(wait_until([&] { return frames_of(host) > 0; })) << "no frame drawn";

        // The next case arrives as an update of the same source.
        const Hostile& next = cases[(i + 1) % cases.size()];
        obs_data_t* changed = obs_data_create();
        next.write(changed);
        source.update(changed);
        obs_data_release(changed);
        const int frames_before = frames_of(host);
        EXPECT_TRUE(wait_until([&] { return shows_one_of(next.statuses); }))
            << status_key(displayed(source).status);
        EXPECT_TRUE(wait_until([&] { return frames_of(host) > frames_before; }))
            << "no frame after the update";
    }
}

// A model nobody makes is read with the KORAD commands, as any model the list does
// not name; output control refuses it with a message saying so.
TEST_F(HostileSources, UnknownModelIsReadButNotControlled) {
    sim::Simulator simulator(test::idle_supply("KA3005P", false));
    obs_source_t* host = create_controlling(simulator, "XY-9000");
    ASSERT_NE(host, nullptr);
    Source& source = source_of(host);
    ASSERT_TRUE(wait_until([&] { return shows_output(source, false); }))
        << status_key(displayed(source).status);
    EXPECT_EQ(shown_status(source),
              "XY-9000 · " + port_short_name(simulator.endpoint()) + " · STOP — graph paused");
    test::clear_log();
    press(source, -1);
    ASSERT_TRUE(wait_until([&] { return outcomes() == 1; }));
    EXPECT_EQ(test::count_logged(std::string(test::control_failed_line) + "Model unsupported for START/STOP"),
              1);
    EXPECT_EQ(times_sent(simulator, "OUT1"), 0);
}

}  // namespace
}  // namespace tensimo
