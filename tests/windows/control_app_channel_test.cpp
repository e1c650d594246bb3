// Control requests handed to the companion app over its …Control named pipe,
// answered by the stand-in of the app in a process of its own (app_process.hpp)
// as the Linux app simulator answers them; the cases are those of the Linux tests
// (bridge_control_cases.hpp).
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_process.hpp"
#include "bridge_control_cases.hpp"

namespace tensimo {
namespace {

class WineBridgeControl : public testing::Test {
public:
    void start_app(std::vector<std::string> initial) {
        initial.insert(initial.begin(), "pause");
        sim_ = std::make_unique<test::AppProcess>(initial);
        ASSERT_TRUE(sim_->started());
    }

    std::unique_ptr<test::AppProcess> sim_;
};

TEST_F(WineBridgeControl, RequestCarriesWhatThePressSaw) { test::request_carries_what_the_press_saw(*this); }

TEST_F(WineBridgeControl, TheAppsAnswerDecides) { test::the_apps_answer_decides(*this); }

TEST_F(WineBridgeControl, FailedWithoutMessageIsStillAFailure) {
    start_app({"control fail-nomessage"});
    EXPECT_THROW(send_bridge_control("s", false, -1, [] { return true; }), std::runtime_error);
}

TEST_F(WineBridgeControl, SilentAppTimesOutOnce) { test::silent_app_times_out_once(*this); }

TEST_F(WineBridgeControl, NothingIsSentWithoutSessionOrWhenStale) {
    test::nothing_is_sent_without_session_or_when_stale(*this);
}

TEST(WineBridgeControlWithoutApp, AppNotRunning) {
    EXPECT_EQ(test::control_outcome("s", true, -1), test::control_not_served);
}

}  // namespace
}  // namespace tensimo
