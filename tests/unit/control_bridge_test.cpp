#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include <obs-data.h>

#include "bridge_app_sim.hpp"
#include "devices/app/bridge_control.hpp"
#include "i18n/translate.hpp"
#include "platform/clock.hpp"

namespace tensimo {
namespace {

using test::AppSim;
using test::ScopedEnvironment;
using test::ScratchDir;

constexpr const char* no_confirmation = "Brak potwierdzenia START/STOP; polecenie nie jest ponawiane";

// The outcome of one request: "" on success, else the error text.
std::string outcome(const std::string& session, bool output_was_on, int preset, bool current = true) {
    try {
        send_bridge_control(session, output_was_on, preset, [&] { return current; });
        return "";
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

class BridgeControl : public testing::Test {
protected:
    void start_app(std::vector<std::string> initial = {}) {
        initial.insert(initial.begin(), "pause");
        sim_ = std::make_unique<AppSim>(dir_.path(), AppSim::Options{{}, initial, false});
        ASSERT_TRUE(sim_->started()) << sim_->failure();
    }

    // The last request line the app received, parsed.
    obs_data_t* last_request() const {
        std::string log = sim_->control_log();
        EXPECT_FALSE(log.empty());
        log.pop_back();
        return obs_data_create_from_json(log.substr(log.rfind('\n') + 1).c_str());
    }

    ScratchDir dir_;
    ScopedEnvironment runtime_dir_{"XDG_RUNTIME_DIR", dir_.path().c_str()};
    std::unique_ptr<AppSim> sim_;
};

TEST_F(BridgeControl, RequestCarriesWhatThePressSaw) {
    start_app({"control ok"});
    const std::int64_t before = wall_clock_ms();
    ASSERT_EQ(outcome("session-7", true, -1), "");
    obs_data_t* stop = last_request();
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(obs_data_get_int(stop, "protocol"), 1);
    EXPECT_STREQ(obs_data_get_string(stop, "action"), "setOutput");
    EXPECT_TRUE(obs_data_get_bool(stop, "expectedOn"));
    EXPECT_FALSE(obs_data_get_bool(stop, "desiredOn"));
    EXPECT_FALSE(obs_data_has_user_value(stop, "preset"));
    EXPECT_STREQ(obs_data_get_string(stop, "session"), "session-7");
    EXPECT_GE(obs_data_get_int(stop, "requestedAt"), before);
    EXPECT_LE(obs_data_get_int(stop, "requestedAt"), wall_clock_ms());
    const std::string id = obs_data_get_string(stop, "requestId");
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
    obs_data_release(stop);

    ASSERT_EQ(outcome("session-7", false, 2), "");
    obs_data_t* preset = last_request();
    ASSERT_NE(preset, nullptr);
    EXPECT_STREQ(obs_data_get_string(preset, "action"), "setPreset");
    EXPECT_FALSE(obs_data_get_bool(preset, "expectedOn"));
    EXPECT_FALSE(obs_data_get_bool(preset, "desiredOn"));
    EXPECT_TRUE(obs_data_has_user_value(preset, "preset"));
    EXPECT_EQ(obs_data_get_int(preset, "preset"), 2);
    EXPECT_NE(obs_data_get_string(preset, "requestId"), id) << "every request has an identifier of its own";
    obs_data_release(preset);
}

TEST_F(BridgeControl, RequestIsOneLine) {
    const std::string line = bridge_control_request("id", 5, "s", false, -1);
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST_F(BridgeControl, TheAppsAnswerDecides) {
    start_app();
    struct Case {
        std::vector<std::string> setup;
        std::string result;
    };
    const std::vector<Case> cases = {
        {{"control ok", "control-split 30"}, ""},
        {{"control fail Sterowanie OBS niedostępne", "control-split 0"}, "Sterowanie OBS niedostępne"},
        {{"control fail-nomessage"}, ""},
        {{"control close"}, no_confirmation},
        {{"control off"}, "W Tensimo 2.2.17+ włącz zezwolenie na START/STOP z OBS"},
        {{"control on", R"(control raw {"ok":true})"}, ""},
        // Read as a C string, the answer would end at its NUL byte.
        {{R"(control raw {"ok":true}\0{"ok":false,"message":"refused"})"}, no_confirmation},
        {{R"(control raw {"ok":true}\0)"}, no_confirmation},
        {{R"(control raw \0{"ok":true})"}, no_confirmation},
    };
    for (const Case& c : cases) {
        for (const std::string& command : c.setup)
            ASSERT_EQ(sim_->run(command), "ok");
        const std::string result = outcome("s", false, -1);
        if (c.setup.front() == "control fail-nomessage")
            EXPECT_EQ(result, "") << "an empty message is raised as an empty error";
        else
            EXPECT_EQ(result, c.result) << c.setup.front();
    }
    EXPECT_EQ(translate("en", "Sterowanie OBS niedostępne"), "OBS control unavailable");
}

TEST_F(BridgeControl, FailedWithoutMessageIsStillAFailure) {
    start_app({"control fail-nomessage"});
    EXPECT_THROW(send_bridge_control("s", false, -1, [] { return true; }), std::runtime_error);
}

TEST_F(BridgeControl, SilentAppTimesOutOnce) {
    start_app({"control silent"});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome("s", false, -1), no_confirmation);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(1700));
    const std::string log = sim_->control_log();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << "nothing is sent twice";
}

TEST_F(BridgeControl, NothingIsSentWithoutSessionOrWhenStale) {
    start_app({"control ok"});
    EXPECT_EQ(outcome("", false, -1), "Włącz sterowanie OBS w Tensimo 2.2.17+ i poczekaj na aktualny odczyt");
    EXPECT_EQ(outcome("s", false, -1, false),
              "Włącz sterowanie OBS w Tensimo 2.2.17+ i poczekaj na aktualny odczyt");
    EXPECT_EQ(sim_->control_log(), "");
}

TEST(BridgeControlWithoutApp, AppNotRunning) {
    ScratchDir dir;
    ScopedEnvironment runtime_dir{"XDG_RUNTIME_DIR", dir.path().c_str()};
    EXPECT_EQ(outcome("s", true, -1), "W Tensimo 2.2.17+ włącz zezwolenie na START/STOP z OBS");
}

}  // namespace
}  // namespace tensimo
