/*
 * Runs the control request sender against a simulated app, partly through cases shared with other
 * tests and partly through its own. start_app launches the simulator in the fixture's scratch
 * directory, which XDG_RUNTIME_DIR names for the sender as well. The last test sets up the
 * directory but no app and expects the not-served outcome.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge_app_sim.hpp"
#include "bridge_control_cases.hpp"
#include "devices/app/bridge_control.hpp"

namespace tensimo {
namespace {

using test::AppSim;
using test::control_outcome;
using test::ScopedEnvironment;
using test::ScratchDir;

class BridgeControl : public testing::Test {
public:
    void start_app(std::vector<std::string> initial) {
        // The pause command goes ahead of the caller's, for example "pause", then "control
        // fail-nomessage".
        initial.insert(initial.begin(), "pause");
        sim_ = std::make_unique<AppSim>(dir_.path(), AppSim::Options{{}, initial, false});
        ASSERT_TRUE(sim_->started()) << sim_->failure();
    }

    ScratchDir dir_;
    ScopedEnvironment runtime_dir_{"XDG_RUNTIME_DIR", dir_.path().c_str()};
    std::unique_ptr<AppSim> sim_;
};

TEST_F(BridgeControl, RequestCarriesWhatThePressSaw) { test::request_carries_what_the_press_saw(*this); }

TEST_F(BridgeControl, RequestIsOneLine) {
    const std::string line = bridge_control_request("id", 5, "s", false, -1);
    // The first newline must also be the last character; one inside the request would be found
    // earlier and fail.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST_F(BridgeControl, TheAppsAnswerDecides) { test::the_apps_answer_decides(*this); }

TEST_F(BridgeControl, FailedWithoutMessageIsStillAFailure) {
    start_app({"control fail-nomessage"});
    EXPECT_THROW(send_bridge_control("s", false, -1, [] { return true; }), std::runtime_error);
}

TEST_F(BridgeControl, SilentAppTimesOutOnce) { test::silent_app_times_out_once(*this); }

TEST_F(BridgeControl, NothingIsSentWithoutSessionOrWhenStale) {
    test::nothing_is_sent_without_session_or_when_stale(*this);
}

TEST(BridgeControlWithoutApp, AppNotRunning) {
    ScratchDir dir;
    ScopedEnvironment runtime_dir{"XDG_RUNTIME_DIR", dir.path().c_str()};
    EXPECT_EQ(control_outcome("s", true, -1), test::control_not_served);
}

}  // namespace
}  // namespace tensimo
