#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <obs-data.h>

#include "devices/app/bridge_control.hpp"
#include "i18n/translate.hpp"
#include "platform/clock.hpp"

namespace tensimo::test {

// Cases of the app's control channel that the Linux and the Windows test
// programs both run, each with a simulated app of its own. The fixture offers
// start_app(commands), which starts the app after running the commands, and
// sim_, whose run(command) runs one more (answering "ok") and whose
// control_log() holds every request line the app received.

inline constexpr const char* no_confirmation = "Brak potwierdzenia START/STOP; polecenie nie jest ponawiane";
inline constexpr const char* control_not_served = "W Tensimo 2.2.17+ włącz zezwolenie na START/STOP z OBS";

// The outcome of one request: "" on success, else the error text.
inline std::string control_outcome(const std::string& session, bool output_was_on, int preset,
                                   bool current = true) {
    try {
        send_bridge_control(session, output_was_on, preset, [&] { return current; });
        return "";
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

// The last request line the app received, parsed.
template <typename Fixture>
obs_data_t* last_control_request(const Fixture& f) {
    std::string log = f.sim_->control_log();
    EXPECT_FALSE(log.empty());
    if (log.empty())
        return nullptr;
    log.pop_back();
    return obs_data_create_from_json(log.substr(log.rfind('\n') + 1).c_str());
}

inline bool has_member(obs_data_t* data, const char* name) {
    obs_data_item_t* item = obs_data_item_byname(data, name);
    const bool present = item != nullptr;
    obs_data_item_release(&item);
    return present;
}

template <typename Fixture>
void request_carries_what_the_press_saw(Fixture& f) {
    f.start_app({"control ok"});
    const std::int64_t before = wall_clock_ms();
    ASSERT_EQ(control_outcome("session-7", true, -1), "");
    obs_data_t* stop = last_control_request(f);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(obs_data_get_int(stop, "protocol"), 1);
    EXPECT_STREQ(obs_data_get_string(stop, "action"), "setOutput");
    EXPECT_TRUE(obs_data_get_bool(stop, "expectedOn"));
    EXPECT_FALSE(obs_data_get_bool(stop, "desiredOn"));
    EXPECT_FALSE(has_member(stop, "preset"));
    EXPECT_STREQ(obs_data_get_string(stop, "session"), "session-7");
    EXPECT_GE(obs_data_get_int(stop, "requestedAt"), before);
    EXPECT_LE(obs_data_get_int(stop, "requestedAt"), wall_clock_ms());
    const std::string id = obs_data_get_string(stop, "requestId");
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
    obs_data_release(stop);

    ASSERT_EQ(control_outcome("session-7", false, 2), "");
    obs_data_t* preset = last_control_request(f);
    ASSERT_NE(preset, nullptr);
    EXPECT_STREQ(obs_data_get_string(preset, "action"), "setPreset");
    EXPECT_FALSE(obs_data_get_bool(preset, "expectedOn"));
    EXPECT_FALSE(obs_data_get_bool(preset, "desiredOn"));
    EXPECT_TRUE(has_member(preset, "preset"));
    EXPECT_EQ(obs_data_get_int(preset, "preset"), 2);
    EXPECT_NE(obs_data_get_string(preset, "requestId"), id) << "every request has an identifier of its own";
    obs_data_release(preset);
}

template <typename Fixture>
void the_apps_answer_decides(Fixture& f) {
    f.start_app({});
    struct Case {
        std::vector<std::string> setup;
        std::string result;
    };
    const std::vector<Case> cases = {
        {{"control ok", "control-split 30"}, ""},
        {{"control fail Sterowanie OBS niedostępne", "control-split 0"}, "Sterowanie OBS niedostępne"},
        {{"control fail-nomessage"}, ""},  // an empty message is raised as an empty error
        {{"control close"}, no_confirmation},
        {{"control off"}, control_not_served},
        {{"control on", R"(control raw {"ok":true})"}, ""},
        // Read as a C string, the answer would end at its NUL byte.
        {{R"(control raw {"ok":true}\0{"ok":false,"message":"refused"})"}, no_confirmation},
        {{R"(control raw {"ok":true}\0)"}, no_confirmation},
        {{R"(control raw \0{"ok":true})"}, no_confirmation},
    };
    for (const Case& c : cases) {
        for (const std::string& command : c.setup)
            ASSERT_EQ(f.sim_->run(command), "ok");
        EXPECT_EQ(control_outcome("s", false, -1), c.result) << c.setup.front();
    }
    EXPECT_EQ(translate("en", "Sterowanie OBS niedostępne"), "OBS control unavailable");
}

// An app that reads the request and never answers: the request ends after the
// reply's time limit, and is not sent again.
template <typename Fixture>
void silent_app_times_out_once(Fixture& f) {
    f.start_app({"control silent"});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(control_outcome("s", false, -1), no_confirmation);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(1700));
    const std::string log = f.sim_->control_log();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << "nothing is sent twice";
}

template <typename Fixture>
void nothing_is_sent_without_session_or_when_stale(Fixture& f) {
    f.start_app({"control ok"});
    EXPECT_EQ(control_outcome("", false, -1),
              "Włącz sterowanie OBS w Tensimo 2.2.17+ i poczekaj na aktualny odczyt");
    EXPECT_EQ(control_outcome("s", false, -1, false),
              "Włącz sterowanie OBS w Tensimo 2.2.17+ i poczekaj na aktualny odczyt");
    EXPECT_EQ(f.sim_->control_log(), "");
}

}  // namespace tensimo::test
