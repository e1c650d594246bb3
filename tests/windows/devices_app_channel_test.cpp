// The companion app's measurement lines through the bridge step of a poll, over
// the named pipe the app serves for this account, served by a stand-in of the app
// in a process of its own that plays the Linux app simulator's script
// (app_process.hpp); the cases are those of the Linux tests (bridge_line_cases.hpp).
//
// What Wine cannot show: a pipe served by another account, which the channel
// must refuse. Every process of a Wine prefix runs as the one Unix user and
// carries the same token, so no second identity exists to serve it; the check
// of the server's account runs on every connection here, but only ever meets
// our own, in another process.
#include <gtest/gtest.h>

#include <string>

#include "app_process.hpp"
#include "bridge_line_cases.hpp"
#include "devices/app/bridge.hpp"

namespace tensimo {
namespace {

class WineBridge : public testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(app_.started());
        open_bridge_pipe(bus_);
    }

    void command(const std::string& text) { ASSERT_EQ(app_.run(text), "ok") << text; }

    // Polls like the worker does until the reading satisfies the condition.
    template <typename Done>
    Reading poll_until(Done done) {
        Reading r;
        if (!test::wait_until([&] {
                r = poll_bridge(bus_);
                return done(r);
            }))
            ADD_FAILURE() << "condition not met; last status: " << status_key(r.status);
        return r;
    }

    Reading send_marked(double voltage) {
        command("set voltage " + std::to_string(voltage));
        command("send");
        return poll_until([&](const Reading& r) { return r.voltage == voltage; });
    }

    test::AppProcess app_;
    Bus bus_;
};

TEST_F(WineBridge, LineFillsTheReading) { test::line_fills_the_reading(*this); }

TEST_F(WineBridge, OnlyTheLastOfSeveralLinesCounts) { test::only_the_last_of_several_lines_counts(*this); }

TEST_F(WineBridge, SplitLineIsUsedOnceItsLineFeedArrives) {
    test::split_line_is_used_once_its_line_feed_arrives(*this);
}

TEST_F(WineBridge, BadDataFailsThePollAndKeepsTheLastReading) {
    test::bad_data_fails_the_poll_and_keeps_the_last_reading(*this);
}

TEST_F(WineBridge, AppGoingAwayAndComingBack) { test::app_going_away_and_coming_back(*this); }

TEST_F(WineBridge, AppAwayAndBackThroughThePollCycle) {
    test::app_away_and_back_through_the_poll_cycle(*this);
}

}  // namespace
}  // namespace tensimo
